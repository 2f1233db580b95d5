#ifndef VELM_CONFIG_CONFIG_CONSTANTS_H_
#define VELM_CONFIG_CONFIG_CONSTANTS_H_

#include <cstddef>

// Fixed texts of the configuration reader and model: failure messages (printf formats taking
// the 32-bit code), tracked actions and the registry places of installed products.
namespace velm::config {

inline constexpr char kFileReaderError[] = "File reader error, code: 0x%08x";
inline constexpr char kXmlReaderError[] = "Xml reader error. Code: 0x%08x";
inline constexpr char kDtdProcessingError[] = "DtdProcessing error. Code 0x%08x";
inline constexpr char kInputReaderError[] = "Input reader error. Code: 0x%08x";
inline constexpr char kLocalNameError[] = "Local Name Error. Code 0x%08x";
inline constexpr char kAttributeValueError[] = "Attribute Value Error. Code 0x%08x";
inline constexpr char kAttributeGettingError[] = "Attribute getting error. Code 0x%08x";
inline constexpr char kValueError[] = "Value Error. Code 0x%08x";
inline constexpr char kXmlStructureError[] = "Xml structure Error";
inline constexpr char kNotSupportedVersion[] = "Not supported version of XML configuration";
inline constexpr char kNotSupportedSpecialUrl[] = "Not supported special URL";
// A name that would leave the folder it is joined to (see IsContainedFileName).
inline constexpr char kUnsafeFileName[] = "Unsafe file name in XML configuration";

inline constexpr char kActionChoiceSwitch[] = "ChoiceSwitch";
inline constexpr char kActionCaseSwitch[] = "CaseSwitch";
inline constexpr char kActionVersionSwitch[] = "VersionSwitch";

// The only special address a file entry may name; stored in this spelling.
inline constexpr char kSpecialUrlOfferHub[] = "offerhub";

// Products that `productInstalled` conditions can name, and where they are found. The places
// of the two partner products are deployment settings (ProductLocations).
inline constexpr char kProductOfferHub[] = "offerhub";
inline constexpr char kProductPcTuner[] = "velmpctuner";
inline constexpr char kProductVelmInfo[] = "velminfo";
inline constexpr char kProductBrowserCleaner[] = "browsercleaner";
inline constexpr char kPcTunerValuePath[] =
    "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Velm_pctuner_is1\\"
    "InstallLocation";
inline constexpr char kVelmInfoValuePath[] =
    "HKLM\\SOFTWARE\\Velm\\Velm 15\\Installer\\Applications\\"
    "{B17E5A09-3F4C-4D82-A6E1-90C2F8D3574B}\\ProductName";
inline constexpr char kBrowserCleanerFolderValue[] = "ProgramFolder";
inline constexpr size_t kBrowserCleanerFolderMaxChars = 260;
inline constexpr char kUnknownProduct[] = "Unknown product name in optional offer installed check";

// Settings naming the partner products' places. Keep settings_keys.cc and README.md in step.
inline constexpr char kSettingOfferHubValue[] = "offerhub_product_value";
inline constexpr char kSettingBrowserCleanerKey[] = "browsercleaner_registry_key";
inline constexpr char kSettingBrowserCleanerExecutable[] = "browsercleaner_executable";

}  // namespace velm::config

#endif  // VELM_CONFIG_CONFIG_CONSTANTS_H_
