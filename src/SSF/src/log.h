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

// A URL (or a list of them) for the trace: the user information of every
// "scheme://user:password@host", and of a URL without a scheme, is written
// as "<credentials>", since a CRL download uses it as its credentials.
std::string url_for_log(const char* url);

#endif
