#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace korvex {

// A downloaded package held in memory. It grows by remapping its pages
// rather than copying them, so holding a package of unknown length never
// needs room for two copies of it at once.
class PackageBuffer {
 public:
  PackageBuffer() = default;
  PackageBuffer(PackageBuffer&& other) noexcept;
  PackageBuffer& operator=(PackageBuffer&& other) noexcept;
  PackageBuffer(const PackageBuffer&) = delete;
  PackageBuffer& operator=(const PackageBuffer&) = delete;
  ~PackageBuffer();

  // Both throw std::bad_alloc when the memory cannot be had.
  void reserve(std::size_t capacity);
  void append(std::span<const std::uint8_t> bytes);

  [[nodiscard]] std::span<const std::uint8_t> bytes() const { return {m_data, m_size}; }
  [[nodiscard]] std::size_t size() const { return m_size; }

 private:
  std::uint8_t* m_data = nullptr;
  std::size_t m_size = 0;
  std::size_t m_capacity = 0;
};

}  // namespace korvex
