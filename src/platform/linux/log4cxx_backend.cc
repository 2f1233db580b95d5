#include "platform/linux/log4cxx_backend.h"

#include <log4cxx/basicconfigurator.h>
#include <log4cxx/fileappender.h>
#include <log4cxx/helpers/pool.h>
#include <log4cxx/helpers/transcoder.h>
#include <log4cxx/logger.h>
#include <log4cxx/logmanager.h>
#include <log4cxx/patternlayout.h>
#include <log4cxx/spi/location/locationinfo.h>

#include <atomic>

namespace velm {
namespace {

class Log4cxxBackend : public LogBackend {
 public:
  void Configure(const std::string& logger_name, const std::string& file_path) override {
    // The library keeps one configuration per process; a second BasicConfigurator call would
    // add a second appender and double every line.
    if (configured_.exchange(true))
      return;
    auto layout = std::make_shared<log4cxx::PatternLayout>(LOG4CXX_STR("%d - %m%n"));
    auto appender = std::make_shared<log4cxx::FileAppender>();
    appender->setLayout(layout);
    appender->setFile(file_path);
    appender->setAppend(true);
    // Without this the appender writes the locale's 8-bit form and non-ASCII text becomes "?".
    appender->setEncoding(LOG4CXX_STR("UTF-8"));
    log4cxx::helpers::Pool pool;
    appender->activateOptions(pool);
    log4cxx::BasicConfigurator::configure(appender);
    logger_ = log4cxx::Logger::getLogger(logger_name);
  }

  bool IsEnabled(LogLevel level) const override {
    if (!logger_)
      return false;
    return level == LogLevel::kError ? logger_->isErrorEnabled() : logger_->isInfoEnabled();
  }

  void Write(LogLevel level, const std::string& message, const LogLocation& where) override {
    if (!logger_)
      return;
    log4cxx::spi::LocationInfo location(where.file,
                                        log4cxx::spi::LocationInfo::calcShortFileName(where.file),
                                        where.function, where.line);
    // Messages are UTF-8 whatever the process locale says; decode them as such.
    log4cxx::LogString text;
    log4cxx::helpers::Transcoder::decodeUTF8(message, text);
    logger_->forcedLogLS(
        level == LogLevel::kError ? log4cxx::Level::getError() : log4cxx::Level::getInfo(), text,
        location);
  }

  void Shutdown() override {
    if (!logger_)
      return;
    logger_ = nullptr;
    log4cxx::LogManager::shutdown();
  }

 private:
  std::atomic<bool> configured_{false};
  log4cxx::LoggerPtr logger_;
};

}  // namespace

std::unique_ptr<LogBackend> CreateLog4cxxBackend() {
  return std::make_unique<Log4cxxBackend>();
}

}  // namespace velm
