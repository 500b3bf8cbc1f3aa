/*
 * Delivers log lines to a replaceable sink, or by default to standard error with a UTC timestamp,
 * and reads verbosity levels from text. Writers queue lines under one mutex. The first writer
 * becomes the deliverer and drains the queue outside the lock, which keeps lines in order and lets
 * a sink log again. setSink waits until no other thread is delivering.
 */
#include "rdbms/platform/Logger.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <exception>

namespace Platform {

namespace {

void writeToStandardError(const std::string& name, int level, const std::string& text) {
  using namespace std::chrono;
  const auto now = system_clock::now();
  const std::time_t seconds = system_clock::to_time_t(now);
  // time_t holds whole seconds, so the milliseconds come from the epoch count modulo 1000; a time
  // 12345 ms past the epoch prints as .345.
  const auto millis = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &utc);
  // One fprintf per line keeps lines from different threads apart.
  std::fprintf(stderr, "%s.%03dZ %s [%d] %s\n", stamp, static_cast<int>(millis), name.c_str(), level, text.c_str());
}

} // namespace

Logger::Logger(const char* name, int level) : name_(name ? name : ""), level_(level) {}

bool Logger::parseLevel(const std::string& text, int& level) {
  std::string t;
  // Whitespace is dropped everywhere, even inside the text, and letters are lowercased, so " Warn
  // " and "W arn" both read as warning.
  for (char c : text)
    if (!std::isspace(static_cast<unsigned char>(c)))
      t += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (t.empty())
    return false;
  static const std::pair<const char*, int> names[] = {{"off", Off},      {"error", Error}, {"warning", Warning},
                                                      {"warn", Warning}, {"info", Info},   {"debug", Debug}};
  for (const auto& n : names)
    if (t == n.first) {
      level = n.second;
      return true;
    }
  // Only digit strings of at most six characters count as numbers, which keeps atoi from
  // overflowing; "-5" and "1234567" are rejected.
  if (!std::all_of(t.begin(), t.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }) ||
      t.size() > 6)
    return false;
  level = std::atoi(t.c_str());
  return true;
}

bool Logger::setLevelFromEnvironment(const char* variable) {
  const char* value = std::getenv(variable);
  int level = 0;
  if (!value || !parseLevel(value, level))
    return false;
  setLevel(level);
  return true;
}

Logger::Sink Logger::setSink(Sink sink) {
  std::unique_lock<std::mutex> lock(mutex_);
  // The deliverer itself passes at once, so a sink that calls setSink does not deadlock waiting on
  // its own delivery.
  idle_.wait(lock, [this] { return !delivering_ || deliverer_ == std::this_thread::get_id(); });
  Sink previous = sink_ ? *sink_ : Sink();
  sink_ = sink ? std::make_shared<const Sink>(std::move(sink)) : nullptr;
  return previous;
}

void Logger::write(int level, const std::string& text) {
  if (!enabled(level))
    return;
  std::unique_lock<std::mutex> lock(mutex_);
  pending_.emplace_back(level, text);
  // The thread already delivering (this one, when a sink logs) takes the line in its turn.
  if (delivering_)
    return;
  delivering_ = true;
  deliverer_ = std::this_thread::get_id();
  while (!pending_.empty()) {
    const std::pair<int, std::string> line = std::move(pending_.front());
    pending_.pop_front();
    // The sink is copied under the lock for each line, so a sink replaced between lines is used
    // from the next line on.
    const std::shared_ptr<const Sink> sink = sink_;
    lock.unlock();
    try {
      if (sink)
        (*sink)(name_, line.first, line.second);
      else
        writeToStandardError(name_, line.first, line.second);
    } catch (...) {
      // A sink that fails loses its line; the lines after it are still delivered.
    }
    lock.lock();
  }
  delivering_ = false;
  deliverer_ = std::thread::id();
  idle_.notify_all();
}

Logger::Entry::Entry(Logger& logger, int level)
    : logger_(logger), level_(level), exceptions_(std::uncaught_exceptions()) {}

Logger::Entry::~Entry() {
  // More uncaught exceptions than at construction means this entry is dying during unwinding, so
  // its line is dropped.
  if (std::uncaught_exceptions() > exceptions_)
    return;
  try {
    logger_.write(level_, text_.str());
  } catch (...) {
    // A sink that fails must not take the caller down with it.
  }
}

} // namespace Platform
