/*
 * Registers a spdlog sink with the logging module for the object's lifetime and keeps each message
 * it receives as one string. Loggers write and tests read under the sink's mutex, so lines can be
 * examined while other threads still log.
 */
#include "support/log_capture.h"

#include "logging/logging.h"

namespace test_support {

class LogCapture::Sink : public spdlog::sinks::base_sink<std::mutex> {
 public:
  std::vector<std::string> snapshot() {
    // base_sink holds this same mutex while it calls sink_it_, so the copy never meets a push_back
    // in progress.
    std::lock_guard lock(this->mutex_);
    return lines_;
  }

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    std::string line(msg.logger_name.data(), msg.logger_name.size());
    line += '|';
    auto level = spdlog::level::to_string_view(msg.level);
    line.append(level.data(), level.size());
    line += '|';
    line.append(msg.payload.data(), msg.payload.size());
    lines_.push_back(std::move(line));
  }
  void flush_() override {}

 private:
  std::vector<std::string> lines_;
};

LogCapture::LogCapture(const std::string& filter) : sink_(std::make_shared<Sink>()) {
  logging::set_filter(filter);
  logging::add_sink(sink_);
}

LogCapture::~LogCapture() {
  logging::remove_sink(sink_);
  logging::set_filter("");
}

std::vector<std::string> LogCapture::lines() const { return sink_->snapshot(); }

bool LogCapture::contains(const std::string& needle) const {
  for (const auto& line : lines())
    if (line.find(needle) != std::string::npos) return true;
  return false;
}

}  // namespace test_support
