// The memory the TLS settings take to read their files: the peak of the bytes allocated through
// operator new and not yet given back while a file loads. This binary replaces the global operator
// new and delete to count them (so the case lives apart from the other tests). The reader's string
// and chunk come from operator new; OpenSSL allocates with malloc, which is not counted.
#include <gtest/gtest.h>
#include <malloc.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <string>

#include "korvo/tls/tls.h"

namespace {

std::atomic<std::size_t> live{0}, peak{0};

void* Allocate(std::size_t n) noexcept {
  void* p = std::malloc(n == 0 ? 1 : n);
  if (p == nullptr) return nullptr;
  const std::size_t now = live.fetch_add(malloc_usable_size(p)) + malloc_usable_size(p);
  for (std::size_t seen = peak.load(); now > seen && !peak.compare_exchange_weak(seen, now);) {
  }
  return p;
}

void* AllocateOrThrow(std::size_t n) {
  if (void* p = Allocate(n)) return p;
  throw std::bad_alloc();
}

void Free(void* p) noexcept {
  if (p == nullptr) return;
  live.fetch_sub(malloc_usable_size(p));
  std::free(p);
}

}  // namespace

void* operator new(std::size_t n) { return AllocateOrThrow(n); }
void* operator new[](std::size_t n) { return AllocateOrThrow(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return Allocate(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return Allocate(n); }
void operator delete(void* p) noexcept { Free(p); }
void operator delete[](void* p) noexcept { Free(p); }
void operator delete(void* p, std::size_t) noexcept { Free(p); }
void operator delete[](void* p, std::size_t) noexcept { Free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { Free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { Free(p); }

namespace korvo::tls {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kKiB = 1024, kMiB = 1024 * kKiB;

// A regular file takes its size and the reader's 64 KiB chunk; a device that never ends, refused at
// the 16 MiB limit, takes the limit, half of it again while the string's last doubling copies it,
// and the chunk. Each with 16 KiB to spare for the path and the message.
TEST(TlsFileMemory, FilesTakeLittleMoreThanTheyHold) {
  char tmpl[] = "/tmp/korvo-tls-memory-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const fs::path dir = tmpl;
  const auto file = [&](const char* name) { return (dir / name).string(); };
  const auto none_in = [&](const char* name) { return "No certificates could be parsed out of " + file(name); };
  const struct {
    std::string path;
    std::size_t size;  // of the file made for the case; 0: the path is a device
    std::string error;
    std::size_t held;  // what the string holds at the end
    std::size_t most;
  } cases[] = {
      {"/dev/zero", 0, "Error reading CA file: read /dev/zero: file is larger than 16 MiB", 16 * kMiB,
       16 * kMiB + 8 * kMiB + 64 * kKiB},
      {file("16MiB-100"), 16 * kMiB - 100, none_in("16MiB-100"), 16 * kMiB - 100, 16 * kMiB + 64 * kKiB},
      {file("8MiB-32KiB"), 8 * kMiB - 32 * kKiB, none_in("8MiB-32KiB"), 8 * kMiB - 32 * kKiB, 8 * kMiB + 32 * kKiB},
      {file("8MiB"), 8 * kMiB, none_in("8MiB"), 8 * kMiB, 8 * kMiB + 64 * kKiB},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    if (c.size != 0) {
      std::ofstream(c.path).close();
      std::error_code made;
      fs::resize_file(c.path, c.size, made);
      ASSERT_FALSE(made) << made.message();
    }
    const std::size_t before = live.load();
    peak = before;
    const std::string error = LoadCACerts(c.path).error().message();
    const std::size_t most = peak.load() - before;
    EXPECT_EQ(error, c.error);
    EXPECT_GE(most, c.held);  // the count sees the reader's string
    EXPECT_LE(most, c.most + 16 * kKiB);
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace korvo::tls
