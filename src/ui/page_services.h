#ifndef VELM_UI_PAGE_SERVICES_H_
#define VELM_UI_PAGE_SERVICES_H_

#include <string>

// What the page's data object reads from the rest of the run. The controller supplies it;
// tests give their own.
namespace velm {

// Run facts that the page data reports and neither the data object nor the interface language
// (i18n/localization.h) holds. Called on the thread that builds the page data (the UI thread);
// implementations read values other threads do not change during the run, or guard them.
class PageDataSources {
 public:
  virtual ~PageDataSources() = default;
  // The user's telephone country code ("49"), at most 8 characters; empty when unknown.
  virtual std::string CountryCode() = 0;
  // The configuration's selected choice and case.
  virtual std::string Choice() = 0;
  virtual std::string Case() = 0;
};

}  // namespace velm

#endif  // VELM_UI_PAGE_SERVICES_H_
