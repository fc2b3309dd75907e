// Holders of secrets (passwords, PINs, proxy credentials and their Base64,
// key files): every buffer they ever had is wiped before it goes back to
// the heap, so nothing of a secret stays behind in the host's freed memory.
#ifndef ORVEL_SSF_SECRET_H
#define ORVEL_SSF_SECRET_H

#include <openssl/crypto.h>

#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace orvel {

// std::allocator that wipes a block before it frees it, also the old block
// of every reallocation a container makes while it grows.
template <class T>
struct WipingAllocator {
  using value_type = T;
  WipingAllocator() noexcept = default;
  template <class U>
  WipingAllocator(const WipingAllocator<U>&) noexcept {}
  T* allocate(std::size_t n) { return std::allocator<T>().allocate(n); }
  void deallocate(T* p, std::size_t n) noexcept {
    OPENSSL_cleanse(p, n * sizeof(T));
    std::allocator<T>().deallocate(p, n);
  }
  template <class U>
  bool operator==(const WipingAllocator<U>&) const noexcept {
    return true;
  }
};

using WipedString = std::basic_string<char, std::char_traits<char>, WipingAllocator<char>>;

// A text holding a secret. A short one kept inside the object is wiped
// with the object.
class SecretString : public WipedString {
 public:
  using WipedString::WipedString;
  SecretString() = default;
  SecretString(const WipedString& s) : WipedString(s) {}
  SecretString(WipedString&& s) noexcept : WipedString(std::move(s)) {}
  SecretString(const SecretString&) = default;
  SecretString(SecretString&&) noexcept = default;
  SecretString& operator=(const SecretString&) = default;
  SecretString& operator=(SecretString&&) noexcept = default;
  ~SecretString() { OPENSSL_cleanse(data(), capacity()); }
};

using SecretBytes = std::vector<unsigned char, WipingAllocator<unsigned char>>;

// A NUL-terminated secret from the toolkit's allocator, wiped by the size
// it was allocated with (a password may hold a NUL of its own); without a
// size, up to and including its first NUL.
struct SecretFree {
  std::size_t size = 0;
  void operator()(char* p) const noexcept {
    if (p != nullptr) OPENSSL_clear_free(p, size != 0 ? size : strlen(p) + 1);
  }
};
using SecretTextPtr = std::unique_ptr<char, SecretFree>;

// Owns a text of size bytes (its NUL included) from the toolkit's allocator.
inline SecretTextPtr secret_text(char* p, std::size_t size) {
  return SecretTextPtr(p, SecretFree{size});
}

}  // namespace orvel

#endif
