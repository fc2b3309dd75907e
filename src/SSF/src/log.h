// The trace log: one plain-text file, opened for appending, written and
// closed again for every line, so no handle is held between calls.
#ifndef ORVEL_SSF_LOG_H
#define ORVEL_SSF_LOG_H

#include <cstddef>
#include <string>

#define ORVEL_PRINTF(f, a) __attribute__((format(printf, f, a)))

// Sets the trace file once: -1 for a null or too long path, 1 when a trace
// file is already set, 0 when set now (the header lines are written).
int set_log(const char* path, const char* app_name, int per_process);

void log_write(const char* format, ...) ORVEL_PRINTF(1, 2);
void log_write_nomutex(const char* format, ...) ORVEL_PRINTF(1, 2);
void log_err(const char* format, ...) ORVEL_PRINTF(1, 2);
void info(const char* format, ...) ORVEL_PRINTF(1, 2);
void dbg(const char* format, ...) ORVEL_PRINTF(1, 2);
void dbg_hex_dump(const void* data, int length, const char* label);
void dbg_print(const char* text, int n, const char* label);
void detail_log(const char* kind, const char* file, long line, const char* text);
int log_write_char_array(const unsigned char* data, int length, const char* label);
void print_brekssl_errors();
// The toolkit's text of its most recent error ("" when none); the queue
// is left as it is.
const char* toolkit_error_text();

const char* get_pid_string();
const char* get_time_string();
const char* strip_file_name(const char* path);

// The path of the trace file, or null while none is set.
const char* get_log_file();

// A configured URL for the trace, read by hidden_bytes (url_text.h): user
// information and what does not read as a host and port are written as
// "<credentials>". A URL that is one piece of hok:hok_urls is read within
// that list as well.
std::string url_for_log(const char* url);

// A comma-separated list of URLs (hok:hok_urls) for the trace, read by
// hidden_bytes_of_list.
std::string url_list_for_log(const char* list);

// A host or port taken out of url (as the trace shows it); as it stands
// when url is null.
std::string url_part_for_log(const char* url, const std::string& part);

// print_brekssl_errors for a failure with a URL (and the proxy, when one is
// set): the toolkit's entries may quote the URL, its host or its port in
// their data, so when the trace hides anything of either, the entries are
// written without their data.
void print_url_errors(const char* url);

#endif
