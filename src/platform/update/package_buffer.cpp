#include "platform/update/package_buffer.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

namespace korvex {
namespace {

std::size_t round_to_pages(std::size_t size) {
  const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  return (size + page - 1) / page * page;
}

}  // namespace

PackageBuffer::PackageBuffer(PackageBuffer&& other) noexcept
    : m_data(std::exchange(other.m_data, nullptr)),
      m_size(std::exchange(other.m_size, 0)),
      m_capacity(std::exchange(other.m_capacity, 0)) {}

PackageBuffer& PackageBuffer::operator=(PackageBuffer&& other) noexcept {
  if (this != &other) {
    this->~PackageBuffer();
    m_data = std::exchange(other.m_data, nullptr);
    m_size = std::exchange(other.m_size, 0);
    m_capacity = std::exchange(other.m_capacity, 0);
  }
  return *this;
}

PackageBuffer::~PackageBuffer() {
  if (m_data) munmap(m_data, m_capacity);
}

void PackageBuffer::reserve(std::size_t capacity) {
  if (capacity <= m_capacity) return;
  const std::size_t bytes = round_to_pages(capacity);
  void* grown = m_data ? mremap(m_data, m_capacity, bytes, MREMAP_MAYMOVE)
                       : mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (grown == MAP_FAILED) throw std::bad_alloc();
  m_data = static_cast<std::uint8_t*>(grown);
  m_capacity = bytes;
}

void PackageBuffer::append(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return;
  if (bytes.size() > m_capacity - m_size) {
    constexpr std::size_t kFirst = std::size_t{1} << 20;
    reserve(std::max({m_size + bytes.size(), m_capacity * 2, kFirst}));
  }
  std::memcpy(m_data + m_size, bytes.data(), bytes.size());
  m_size += bytes.size();
}

}  // namespace korvex
