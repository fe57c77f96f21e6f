#pragma once

#include <spdlog/sinks/base_sink.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace test_support {

// Collects every line logged while it exists, as "target|level|text".
class LogCapture {
 public:
  // `filter` is applied for the capture's lifetime (CARTVALE_LOG syntax).
  explicit LogCapture(const std::string& filter = "trace");
  ~LogCapture();

  std::vector<std::string> lines() const;
  bool contains(const std::string& needle) const;

 private:
  class Sink;
  std::shared_ptr<Sink> sink_;
};

}  // namespace test_support
