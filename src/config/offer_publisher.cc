/*
 * Publishes one offer into a served folder tree. PlanOffer parses the offer, checks its GM id and
 * every file or include entry, fills size, md5, md5list and externalUrlHash elements from the data
 * files, and renders the filled configuration. PublishOffer checks the request and keys, then
 * builds everything in a staging folder beside the tree: the offer's data files with their digest
 * files, the signed configuration (verified and linted as the installer reads it), the installer
 * folder and the discovery file. Only at the end are the staged parts moved into place, as one
 * rename for a new tree or folder by folder for an existing one.
 */
#include "config/offer_publisher.h"

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <limits>
#include <system_error>

#include "app/app_constants.h"
#include "app/gm_id.h"
#include "config/configuration_lint.h"
#include "config/offer_document.h"
#include "config/server_manager.h"
#include "integrity/md5_helper.h"
#include "integrity/md5_list.h"
#include "integrity/signature_signer.h"
#include "integrity/signed_hash.h"
#include "platform/file_util.h"
#include "platform/rsa_signing.h"
#include "platform/strings.h"

namespace velm {
namespace {

namespace fs = std::filesystem;

// Names of the tree. The server paths themselves come from the server manager's constants.
constexpr char kDiscoveryFileName[] = "update10.php";
constexpr char kStubInfoFolder[] = "stubinfo";
constexpr char kInstallerFolder[] = "stubinstaller_paid";
constexpr char kFilesFolder[] = "files";
constexpr char kMinVersionFileName[] = "MinVersion.txt";
// The domain suffix is appended to this host to form the default discovery prefix.
constexpr char kDefaultPrefixHost[] = "http://download";
// The configuration's `size` is read as a signed 32-bit number.
constexpr long long kMaxEntrySize = std::numeric_limits<int32_t>::max();

// The last path component of a server path constant ("/a/b/VelmInstaller.exe" -> the name).
std::string LastSegment(const std::string& path) {
  // With no '/', rfind returns npos, which wraps to 0 after + 1, so the whole text is returned.
  return path.substr(path.rfind('/') + 1);
}

// Joins with '/': {"stubinfo", "gm1", "files"} gives "stubinfo/gm1/files".
std::string Relative(const std::vector<std::string>& parts) {
  std::string out;
  for (const std::string& part : parts)
    out += (out.empty() ? "" : "/") + part;
  return out;
}

// The value of the last element named `name` that carries no condition; nothing when every one
// carries conditions (or there is none).
std::optional<std::string> UnconditionalValue(const OfferEntry& entry, std::string_view name) {
  // Later unconditional elements override earlier ones; an element with attributes is never
  // chosen.
  std::optional<std::string> value;
  for (const OfferElement* element : entry.Find(name)) {
    if (!element->has_attributes)
      value = element->value;
  }
  return value;
}

// One data file the tree serves.
struct PlannedFile {
  // The path in the request's files folder.
  std::string source;
  // The name the file takes under files/ in the tree.
  std::string remote_name;
};

struct Plan {
  std::string gm_id;
  // The rendered offer with every edit applied; it is signed later.
  std::string configuration;
  std::vector<PlannedFile> files;
  // External addresses with their signature texts, checked before anything is moved.
  std::vector<std::pair<std::string, std::string>> external_urls;
  // Remarks returned to the caller; they do not stop publishing.
  std::vector<std::string> notes;
};

// One-based: index 0 gives "entry 1", and with a name "entry 1 (\"a.exe\")".
std::string EntryLabel(size_t index, const std::string& name) {
  return "entry " + std::to_string(index + 1) + (name.empty() ? "" : " (\"" + name + "\")");
}

// The single element an entry may have of `name`, which publishing reads or fills: refused
// when there are several (conditions would make one value for several files) or when it holds
// more than character data.
StatusOr<const OfferElement*> SingleElement(const OfferEntry& entry,
                                            std::string_view name,
                                            const std::string& label) {
  // A missing element is not an error: the result is then a null pointer, which callers must test.
  std::vector<const OfferElement*> found = entry.Find(name);
  if (found.size() > 1) {
    return Status::Error(label + ": more than one <" + std::string(name) +
                         "> element; give each variant its own file element");
  }
  if (found.empty())
    return static_cast<const OfferElement*>(nullptr);
  if (!found[0]->plain)
    return Status::Error(label + ": <" + std::string(name) + "> must hold text only");
  return found[0];
}

// Stops at the first element that holds a child or a comment.
Status CheckPlain(const std::vector<const OfferElement*>& elements, const std::string& label) {
  for (const OfferElement* element : elements) {
    if (!element->plain)
      return Status::Error(label + ": <" + element->name + "> must hold text only");
  }
  return Status::Ok();
}

// Checks and fills one file entry; adds what the tree must serve to `plan`.
Status PlanEntry(const PublishRequest& request,
                 size_t index,
                 const OfferEntry& entry,
                 OfferDocument* document,
                 Plan* plan) {
  // The label has no name yet; it is rebuilt once the name is known.
  std::string label = EntryLabel(index, "");
  StatusOr<const OfferElement*> name = SingleElement(entry, "name", label);
  if (!name.ok())
    return name.status();
  StatusOr<const OfferElement*> alias = SingleElement(entry, "gmid", label);
  if (!alias.ok())
    return alias.status();
  // Exactly one of <name> and <gmid> must exist; having both fails just as having neither does.
  if ((*name != nullptr) == (*alias != nullptr)) {
    return Status::Error(label + ": needs exactly one <name> (or <gmid>) element");
  }
  const OfferElement* name_element = *name != nullptr ? *name : *alias;
  if (name_element->has_attributes) {
    return Status::Error(label +
                         ": the <name> element carries conditions; give each variant "
                         "its own file element");
  }
  const std::string local_name = name_element->value;
  label = EntryLabel(index, local_name);

  // An include only has its GM id checked and noted; nothing in it is filled or copied.
  if (entry.is_include) {
    if (!IsValidGmId(local_name) || !IsPublishableName(local_name)) {
      return Status::Error(label + ": an included GM id must be a usable folder and path name");
    }
    plan->notes.push_back(label + ": includes the offer \"" + local_name +
                          "\", which must be published into the same tree");
    return Status::Ok();
  }

  StatusOr<const OfferElement*> remote = SingleElement(entry, "remoteFileName", label);
  if (!remote.ok())
    return remote.status();
  if (*remote != nullptr && (*remote)->has_attributes) {
    return Status::Error(label + ": the <remoteFileName> element carries conditions");
  }
  // An absent or empty <remoteFileName> falls back to the name.
  const std::string remote_name =
      *remote != nullptr && !(*remote)->value.empty() ? (*remote)->value : local_name;
  // Both names are checked, because each becomes a file name and part of an address.
  for (const std::string* file_name : {&local_name, &remote_name}) {
    if (!IsPublishableName(*file_name)) {
      return Status::Error(label + ": unsafe file name \"" + *file_name +
                           "\" (it becomes a file name and part of an address as it is: "
                           "printable ASCII without blanks, separators, \"..\", a leading "
                           "\".\" or any of : * ? \" < > | % #)");
    }
  }

  // Where the installer fetches the file from: the tree, unless the entry names another source
  // on every machine or is never downloaded.
  auto has_value = [&](std::string_view item) {
    std::optional<std::string> value = UnconditionalValue(entry, item);
    return value.has_value() && !value->empty();
  };
  // Only unconditional values count. Example: <download>false</download> makes never_downloaded
  // true, while <download case="A">false</download> alone is ignored, so the file must still be in
  // the tree.
  const std::optional<std::string> download = UnconditionalValue(entry, "download");
  const std::optional<std::string> eula = UnconditionalValue(entry, "eula");
  const bool never_downloaded = (download.has_value() && !EqualsIgnoreCase(*download, "true")) ||
                                (eula.has_value() && EqualsIgnoreCase(*eula, "true"));
  // A non-empty unconditional downloadId, specialUrl or externalUrl means the file is fetched from
  // somewhere other than the tree.
  const bool elsewhere =
      has_value("downloadId") || has_value("specialUrl") || has_value("externalUrl");
  const bool from_tree = !never_downloaded && !elsewhere;

  const std::vector<const OfferElement*> sizes = entry.Find("size");
  const std::vector<const OfferElement*> md5s = entry.Find("md5");
  const std::vector<const OfferElement*> md5lists = entry.Find("md5list");
  // Sizes and digests are read or filled in place, so each must hold text only.
  for (const auto* list : {&sizes, &md5s, &md5lists}) {
    Status plain = CheckPlain(*list, label);
    if (!plain.ok())
      return plain;
  }
  // Only empty md5 and md5list elements ask to be filled; non-empty ones are checked or kept.
  bool asks_md5 = false, asks_md5list = false;
  for (const OfferElement* element : md5s)
    asks_md5 = asks_md5 || element->value.empty();
  for (const OfferElement* element : md5lists)
    asks_md5list = asks_md5list || element->value.empty();

  // The file is looked up under its remote name in the request's files folder.
  const std::string source = (fs::path(request.files_folder) / remote_name).string();
  std::error_code ec;
  // An error from is_regular_file counts as the file being absent.
  const bool present = fs::is_regular_file(source, ec);
  // A missing file fails only when the tree must serve it or a digest must be computed; otherwise
  // the entry stays as written.
  if (!present) {
    if (from_tree) {
      return Status::Error(label + ": its file " + source +
                           " is missing (the installer downloads it from the tree)");
    }
    if (asks_md5 || asks_md5list) {
      return Status::Error(label + ": asks for its md5 or md5list, but its file " + source +
                           " is missing");
    }
    plan->notes.push_back(label + ": not served from the tree; size kept as written");
  } else {
    const uintmax_t size = fs::file_size(source, ec);
    if (ec)
      return Status::Error(label + ": cannot read the size of " + source + ": " + ec.message());
    // Example: a file of 3221225472 bytes exceeds 2147483647 and is refused.
    if (size > static_cast<uintmax_t>(kMaxEntrySize)) {
      return Status::Error(label + ": " + source + " has " + std::to_string(size) +
                           " bytes; the configuration's size holds at most " +
                           std::to_string(kMaxEntrySize));
    }
    const std::string size_text = std::to_string(size);
    // A missing <size> is added; every existing one, conditional or not, gets the same measured
    // size.
    if (sizes.empty()) {
      document->AppendToEntry(entry, XmlElement("size", size_text));
    }
    for (const OfferElement* element : sizes)
      document->ReplaceContent(*element, size_text);

    if (!md5s.empty()) {
      StatusOr<std::string> digest = ComputeFileMd5(source);
      if (!digest.ok())
        return Status::Error(label + ": " + digest.status().message());
      for (const OfferElement* element : md5s) {
        // An empty md5 gets the digest; a non-empty one must equal it exactly.
        if (element->value.empty()) {
          document->ReplaceContent(*element, *digest);
        } else if (element->value != *digest) {
          // The installer compares digests exactly, so an upper-case digest fails too.
          return Status::Error(label + ": its md5 \"" + element->value + "\" is not the digest " +
                               *digest + " of " + source +
                               " (leave the element empty to have it filled)");
        }
      }
    }
    if (asks_md5list) {
      // A block size of 0 means none was given, yet an empty md5list needs one.
      if (request.md5list_block_size == 0) {
        return Status::Error(label + ": asks for its md5list; give --md5list-block N");
      }
      StatusOr<std::vector<std::string>> digests =
          ComputeBlockDigests(source, request.md5list_block_size);
      if (!digests.ok())
        return Status::Error(label + ": " + digests.status().message());
      const std::string list = FormatMd5List(request.md5list_block_size, *digests);
      // Non-empty md5list elements are kept as written and not checked.
      for (const OfferElement* element : md5lists) {
        if (element->value.empty())
          document->ReplaceContent(*element, list);
      }
    }
    // Only files served from the tree are copied; a present file fetched elsewhere still gets its
    // size and digests filled.
    if (from_tree)
      plan->files.push_back({source, remote_name});
  }

  // External addresses: signed with the address key when given, else kept with their
  // signatures, which must verify (a failed check would quietly send the installer to the tree).
  const std::vector<const OfferElement*> urls = entry.Find("externalUrl");
  const std::vector<const OfferElement*> hashes = entry.Find("externalUrlHash");
  Status plain = CheckPlain(urls, label);
  if (plain.ok())
    plain = CheckPlain(hashes, label);
  if (!plain.ok())
    return plain;
  // Empty externalUrl elements are ignored.
  std::vector<const OfferElement*> non_empty;
  for (const OfferElement* url : urls) {
    if (!url->value.empty())
      non_empty.push_back(url);
  }
  // Several non-empty addresses, or one address with several hashes, fail; one address with zero
  // or one hash goes on.
  if (non_empty.size() > 1 || (non_empty.size() == 1 && hashes.size() > 1)) {
    return Status::Error(label +
                         ": more than one externalUrl or externalUrlHash; give each "
                         "variant its own file element");
  }
  if (non_empty.size() == 1) {
    const std::string& url = non_empty[0]->value;
    // Without --address-key the existing hash, possibly empty, is kept; PublishOffer verifies it
    // before the tree is touched.
    std::string signature = hashes.empty() ? std::string() : hashes[0]->value;
    if (request.address_private_key_pem.has_value()) {
      StatusOr<std::string> signed_url = SignAddress(*request.address_private_key_pem, url);
      if (!signed_url.ok())
        return Status::Error(label + ": --address-key: " + signed_url.status().message());
      signature = *signed_url;
      // The new signature is added when there is no hash element, otherwise it replaces the first
      // and only one.
      if (hashes.empty()) {
        document->AppendToEntry(entry, XmlElement("externalUrlHash", signature));
      } else {
        document->ReplaceContent(*hashes[0], signature);
      }
    }
    plan->external_urls.emplace_back(url, signature);
  }
  return Status::Ok();
}

StatusOr<Plan> PlanOffer(const PublishRequest& request) {
  // Errors from here on are prefixed with the offer's path.
  StatusOr<std::string> text = ReadFileToString(request.offer_path);
  if (!text.ok())
    return text.status();
  StatusOr<OfferDocument> document = OfferDocument::Parse(std::move(*text));
  if (!document.ok())
    return Status::Error(request.offer_path + ": " + document.status().message());
  Plan plan;

  // The GM id: the one asked for, and the one the offer states must agree, because the
  // installer cancels a configuration whose statedGmId differs from the GM id it requested.
  std::vector<const OfferElement*> stated = document->FindDocumentElements("statedGmId");
  // At most one statedGmId, with no attributes and text only.
  if (stated.size() > 1 ||
      (stated.size() == 1 && (stated[0]->has_attributes || !stated[0]->plain))) {
    return Status::Error(request.offer_path + ": give one plain <statedGmId> element");
  }
  const std::string stated_gm_id = stated.empty() ? std::string() : stated[0]->value;
  // The requested id wins when given, else the stated one. Example: no request and
  // <statedGmId>gm1</statedGmId> give gm1; a request for gm2 with gm1 stated fails below.
  plan.gm_id = request.gm_id.empty() ? stated_gm_id : request.gm_id;
  if (plan.gm_id.empty()) {
    return Status::Error(request.offer_path + " states no GM id (statedGmId); give --gmid");
  }
  if (!stated_gm_id.empty() && stated_gm_id != plan.gm_id) {
    return Status::Error(request.offer_path + " states the GM id \"" + stated_gm_id + "\", not \"" +
                         plan.gm_id + "\"; the installer would refuse it");
  }
  // The offer folder and the installer folder sit side by side under stubinfo, so a GM id equal to
  // the installer folder's name in any case is refused.
  if (!IsValidGmId(plan.gm_id) || !IsPublishableName(plan.gm_id) ||
      EqualsIgnoreCase(plan.gm_id, kInstallerFolder)) {
    return Status::Error("\"" + plan.gm_id +
                         "\" cannot be a GM id of the tree (at most 30 "
                         "characters, a usable folder and path name, not " +
                         std::string(kInstallerFolder) + ")");
  }
  // A missing statedGmId is inserted at the start of the root's content and an empty one is
  // filled; a non-empty one already equals gm_id here.
  if (stated.empty()) {
    document->PrependToRoot(XmlElement("statedGmId", plan.gm_id));
  } else if (stated_gm_id.empty()) {
    document->ReplaceContent(*stated[0], plan.gm_id);
  }
  // Empty replacedBy values pass; non-empty ones must be usable GM ids.
  for (const OfferElement* replaced : document->FindDocumentElements("replacedBy")) {
    if (!replaced->value.empty() &&
        (!IsValidGmId(replaced->value) || !IsPublishableName(replaced->value))) {
      return Status::Error(request.offer_path + ": replacedBy \"" + replaced->value +
                           "\" is not a usable GM id");
    }
  }

  const std::vector<OfferEntry>& entries = document->entries();
  if (entries.empty())
    return Status::Error(request.offer_path + " has no file or include element");
  for (size_t i = 0; i < entries.size(); ++i) {
    // `&*document` passes the OfferDocument inside the StatusOr, so every entry queues its edits
    // on the same document.
    Status status = PlanEntry(request, i, entries[i], &*document, &plan);
    if (!status.ok())
      return Status::Error(request.offer_path + ": " + status.message());
  }

  // Each data file and its digest files must have names of their own in files/.
  std::vector<std::string> names;
  // Each planned file claims its remote name and its digest file names; each is compared, ignoring
  // case, with the names of earlier files, and a match fails unless the name is exactly the file's
  // own remote name.
  for (const PlannedFile& file : plan.files) {
    std::vector<std::string> own = {file.remote_name, Md5FileNameFor(file.remote_name)};
    if (request.md5list_block_size > 0)
      own.push_back(Md5ListFileNameFor(file.remote_name));
    for (const std::string& name : own) {
      for (const std::string& other : names) {
        if (EqualsIgnoreCase(name, other) && name != file.remote_name) {
          return Status::Error(request.offer_path + ": \"" + name +
                               "\" would name two files of the offer (data and digest files "
                               "share a folder; names differing only in letter case collide "
                               "on Windows)");
        }
      }
    }
    for (std::string& name : own)
      names.push_back(std::move(name));
  }
  // Rendered only after every entry has queued its edits.
  plan.configuration = document->Render();
  return plan;
}

// Builds and removes the folders beside the tree.
class StagingFolder {
 public:
  // A hidden sibling of the tree, named after the tree, the process id and a per-process counter,
  // so it shares the tree's parent folder.
  explicit StagingFolder(const fs::path& tree) {
    static std::atomic<int> counter{0};
    const fs::path parent = tree.parent_path().empty() ? fs::path(".") : tree.parent_path();
    path_ = parent / ("." + tree.filename().string() + ".publish-" + std::to_string(getpid()) +
                      "-" + std::to_string(counter++));
  }
  // Removes whatever is left at the path when publishing returns; after the staging folder has
  // been renamed into the tree, nothing is there.
  ~StagingFolder() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

Status MakeFolders(const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec)
    return Status::Error("cannot create " + folder.string() + ": " + ec.message());
  return Status::Ok();
}

Status CopyFile(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  // An existing destination is overwritten.
  fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
  if (ec)
    return Status::Error("cannot copy " + from.string() + " to " + to.string() + ": " +
                         ec.message());
  return Status::Ok();
}

Status WriteFile(const fs::path& path, const std::string& content) {
  return WriteFileAtomically(path.string(), content);
}

// Writes the file's digest file beside it (the name the installer derives).
Status WriteDigestFile(const fs::path& file) {
  // The digest is computed from the written copy, not from the source.
  StatusOr<std::string> digest = ComputeFileMd5(file.string());
  if (!digest.ok())
    return digest.status();
  return WriteFile(Md5FileNameFor(file.string()), *digest);
}

// Puts the complete folder `staged` where `target` is, replacing an earlier one: the old folder
// is renamed away first and removed only after the new one stands; a failed second rename puts
// the old one back.
Status ReplaceFolder(const fs::path& staged, const fs::path& target) {
  std::error_code ec;
  const bool had_old = fs::exists(target, ec);
  // The aside name carries the process id and lies in the target's parent folder.
  const fs::path old = target.parent_path() /
                       ("." + target.filename().string() + ".old-" + std::to_string(getpid()));
  if (had_old) {
    fs::rename(target, old, ec);
    if (ec)
      return Status::Error("cannot move " + target.string() + " aside: " + ec.message());
  }
  // Between the two renames the target is briefly absent.
  fs::rename(staged, target, ec);
  if (ec) {
    // An error while restoring is ignored; the reported error is the failed move.
    std::error_code restore;
    if (had_old)
      fs::rename(old, target, restore);
    return Status::Error("cannot move the new " + target.string() + " into place: " + ec.message());
  }
  // A failure to remove the old folder is not reported.
  if (had_old)
    fs::remove_all(old, ec);
  return Status::Ok();
}

}  // namespace

// Accepts printable ASCII without blanks, a leading '.', ".." anywhere, or any of the listed
// separators and address characters. Example: "setup.exe" passes; ".hidden", "a..b", "a b" and
// "50%" fail.
bool IsPublishableName(const std::string& name) {
  if (name.empty() || name[0] == '.' || name.find("..") != std::string::npos)
    return false;
  for (char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte >= 0x7F)
      return false;
    if (std::string_view("/\\:*?\"<>|%#").find(c) != std::string_view::npos)
      return false;
  }
  return true;
}

// The host and the suffix are concatenated as given, with no separator added.
std::string DefaultServerPrefix(const std::string& domain_suffix) {
  return kDefaultPrefixHost + domain_suffix;
}

StatusOr<PublishResult> PublishOffer(const PublishRequest& request, XmlReaderFactory* xml) {
  // 0 means no md5list; any other value must pass IsValidMd5ListBlockSize.
  if (request.md5list_block_size != 0 && !IsValidMd5ListBlockSize(request.md5list_block_size)) {
    return Status::Error("--md5list-block " + std::to_string(request.md5list_block_size) +
                         ": the installer accepts a multiple of 4096 from 1000 to 100000000");
  }
  if (request.prefix.has_value()) {
    // Checked first for its own message: discovery turns down an https prefix anyway, and the
    // minimum version is read over plain http only.
    if (StartsWith(*request.prefix, "https://")) {
      return Status::Error("prefix \"" + *request.prefix +
                           "\": the installer discovers and reads the minimum version over plain "
                           "http only");
    }
    std::optional<std::string> accepted =
        AcceptServerPrefix(*request.prefix, request.domain_suffix);
    // The prefix must come back from AcceptServerPrefix unchanged; one that it would rewrite is
    // refused as well.
    if (!accepted.has_value() || *accepted != *request.prefix) {
      return Status::Error("prefix \"" + *request.prefix +
                           "\": discovery would not accept it as it is (http://, a host ending "
                           "in " +
                           request.domain_suffix +
                           " without port or hyphen, then letters, digits, \"/\" and \".\" only, "
                           "no trailing \"/\")");
    }
  }
  // The version must be non-empty and come back from ParseMinVersion unchanged.
  if (request.min_version.has_value() &&
      (request.min_version->empty() ||
       ParseMinVersion(*request.min_version) != *request.min_version)) {
    return Status::Error("minimum version \"" + *request.min_version + "\": digits and dots only");
  }
  // The public key settings are derived from the private keys, so signatures made here are checked
  // against the matching keys.
  StatusOr<RsaPublicKey> configuration_key =
      PublicKeyOfPrivateKeyPem(request.configuration_private_key_pem);
  if (!configuration_key.ok())
    return Status::Error("--key: " + configuration_key.status().message());
  const std::string configuration_key_setting = FormatPublicKeySetting(*configuration_key);
  // Without an address private key, the request's address public key is used for checks.
  std::string address_key_setting = request.address_public_key;
  if (request.address_private_key_pem.has_value()) {
    StatusOr<RsaPublicKey> key = PublicKeyOfPrivateKeyPem(*request.address_private_key_pem);
    if (!key.ok())
      return Status::Error("--address-key: " + key.status().message());
    address_key_setting = FormatPublicKeySetting(*key);
  }

  StatusOr<Plan> plan = PlanOffer(request);
  if (!plan.ok())
    return plan.status();
  PublishResult result;
  result.gm_id = plan->gm_id;
  result.notes = plan->notes;
  // A mismatch only adds a note; publishing goes on.
  if (configuration_key_setting != request.configuration_public_key) {
    result.notes.push_back(
        "the configuration key is not the configuration_public_key of the settings in use; "
        "installers with those settings refuse this offer");
  }
  // External address signatures are all checked before anything is written.
  SignedHashVerifier verifier(configuration_key_setting, address_key_setting);
  for (const auto& [url, signature] : plan->external_urls) {
    if (!verifier.CheckAddress(url, signature).passed) {
      return Status::Error("externalUrl \"" + url +
                           "\" has no valid externalUrlHash; give --address-key to sign it");
    }
  }

  const fs::path tree(request.tree);
  std::error_code ec;
  const bool tree_exists = fs::exists(tree, ec);
  if (tree_exists && !fs::is_directory(tree, ec))
    return Status::Error(request.tree + " exists and is not a folder");
  // The tree's parent must exist to hold the staging folder and receive the final renames.
  if (!tree.parent_path().empty()) {
    Status made = MakeFolders(tree.parent_path());
    if (!made.ok())
      return made;
  }

  // Everything is built in the staging folder first; its layout is the tree's.
  StagingFolder staging(tree);
  const fs::path stage = staging.path();
  // Staging mirrors the tree: stubinfo/<gm id>/files.
  const fs::path offer = stage / kStubInfoFolder / plan->gm_id;
  const fs::path files = offer / kFilesFolder;
  Status made = MakeFolders(files);
  if (!made.ok())
    return made;
  const std::string offer_relative = Relative({kStubInfoFolder, plan->gm_id});
  for (const PlannedFile& file : plan->files) {
    const fs::path copy = files / file.remote_name;
    // An existing copy is kept, so a later planned file with the same remote name is neither
    // copied again nor listed in `written`.
    if (fs::exists(copy, ec))
      continue;  // two entries of one file
    Status status = CopyFile(file.source, copy);
    if (status.ok())
      status = WriteDigestFile(copy);
    // With a block size given, every copied file gets an md5list file, whether or not its entry
    // asked for one.
    if (status.ok() && request.md5list_block_size > 0) {
      StatusOr<std::vector<std::string>> digests =
          ComputeBlockDigests(copy.string(), request.md5list_block_size);
      status = digests.ok() ? WriteFile(Md5ListFileNameFor(copy.string()),
                                        FormatMd5List(request.md5list_block_size, *digests))
                            : digests.status();
    }
    if (!status.ok())
      return status;
    // Paths in `written` are relative to the tree.
    const std::string relative = Relative({offer_relative, kFilesFolder, file.remote_name});
    result.written.push_back(relative);
    result.written.push_back(Md5FileNameFor(relative));
    if (request.md5list_block_size > 0)
      result.written.push_back(Md5ListFileNameFor(relative));
  }

  // The configuration and its signature, checked as the installer will check them.
  const fs::path xml_path = offer / kConfigurationFileName;
  const fs::path hash_path = offer / kConfigurationHashFileName;
  // The configuration is signed, both files are written, and the signature is then verified from
  // disk.
  StatusOr<std::string> signature =
      SignConfiguration(request.configuration_private_key_pem, plan->configuration);
  if (!signature.ok())
    return Status::Error("the filled configuration: " + signature.status().message());
  for (Status status :
       {WriteFile(xml_path, plan->configuration), WriteFile(hash_path, *signature)}) {
    if (!status.ok())
      return status;
  }
  // Verification reads the written files, so it covers the bytes that will be served.
  SignatureCheckResult check = verifier.CheckConfiguration(xml_path.string(), hash_path.string());
  if (!check.passed)
    return Status::Error("the signed configuration does not verify: " + check.failure);
  LintRequest lint;
  lint.path = xml_path.string();
  // The linter's address check uses the same verifier and keys.
  lint.verify_external_url = [&verifier](const std::string& url, const std::string& hash) {
    return verifier.CheckAddress(url, hash).passed;
  };
  StatusOr<LintResult> linted = LintConfiguration(lint, xml);
  if (!linted.ok())
    return linted.status();
  // `parsed` false means the linter ran but its reader refused the file; the linter's JSON report
  // becomes the message.
  if (!linted->parsed) {
    return Status::Error("the installer's reader refuses the filled configuration: " +
                         linted->json);
  }
  result.written.push_back(Relative({offer_relative, kConfigurationFileName}));
  result.written.push_back(Relative({offer_relative, kConfigurationHashFileName}));

  // The installer folder: staged whole when anything in it changes or it does not exist yet,
  // keeping what the request does not replace.
  const fs::path tree_installer = tree / kStubInfoFolder / kInstallerFolder;
  const fs::path staged_installer = stage / kStubInfoFolder / kInstallerFolder;
  // The installer folder counts as present when its MinVersion.txt exists.
  const bool installer_exists = fs::exists(tree_installer / kMinVersionFileName, ec);
  // Staged when a new installer or minimum version is given, or when no installer folder exists
  // yet; otherwise the tree's installer folder is left alone.
  const bool stage_installer =
      !request.installer_path.empty() || request.min_version.has_value() || !installer_exists;
  const std::string installer_relative = Relative({kStubInfoFolder, kInstallerFolder});
  if (stage_installer) {
    Status made = MakeFolders(staged_installer);
    if (!made.ok())
      return made;
    const std::string installer_name = LastSegment(kNewerInstallerPath);
    const std::vector<std::string> installer_files = {
        installer_name, LastSegment(kNewerInstallerDigestPath),
        LastSegment(InstallerSignatureFileNameFor(kNewerInstallerPath))};
    if (!request.installer_path.empty()) {
      StatusOr<std::string> bytes = ReadFileToString(request.installer_path);
      if (!bytes.ok())
        return bytes.status();
      StatusOr<std::string> installer_signature =
          SignInstaller(request.configuration_private_key_pem, *bytes);
      if (!installer_signature.ok())
        return Status::Error("--installer: " + installer_signature.status().message());
      const fs::path copy = staged_installer / installer_name;
      Status status = WriteFile(copy, *bytes);
      if (status.ok())
        status = WriteDigestFile(copy);
      if (status.ok())
        status = WriteFile(InstallerSignatureFileNameFor(copy.string()), *installer_signature);
      if (!status.ok())
        return status;
      // The signature just written is checked with the same verifier the configuration used.
      if (!verifier.CheckInstaller(copy.string(), InstallerSignatureFileNameFor(copy.string()))
               .passed) {
        return Status::Error("the installer's signature does not verify");
      }
      for (const std::string& name : installer_files)
        result.written.push_back(Relative({installer_relative, name}));
    } else {
      // Without a new installer, whichever installer, digest and signature files exist are copied,
      // so the replacement folder keeps them.
      for (const std::string& name : installer_files) {
        if (fs::exists(tree_installer / name, ec)) {
          Status status = CopyFile(tree_installer / name, staged_installer / name);
          if (!status.ok())
            return status;
        }
      }
    }
    std::string min_version;
    // Precedence: the requested version plus a line break, else the existing file as it is, else
    // kOwnVersion plus a line break.
    if (request.min_version.has_value()) {
      min_version = *request.min_version + "\n";
    } else if (installer_exists) {
      StatusOr<std::string> kept =
          ReadFileToString((tree_installer / kMinVersionFileName).string());
      if (!kept.ok())
        return kept.status();
      min_version = *kept;
    } else {
      min_version = std::string(kOwnVersion) + "\n";
    }
    Status status = WriteFile(staged_installer / kMinVersionFileName, min_version);
    if (!status.ok())
      return status;
    // Listed only when its content comes from the request or is newly created.
    if (request.min_version.has_value() || !installer_exists)
      result.written.push_back(Relative({installer_relative, kMinVersionFileName}));
  }

  // The discovery answer: exactly the prefix, no line break (discovery refuses one).
  const bool discovery_exists = fs::exists(tree / kDiscoveryFileName, ec);
  // Staged when a prefix is given or no discovery file exists yet.
  const bool stage_discovery = request.prefix.has_value() || !discovery_exists;
  if (stage_discovery) {
    const std::string prefix = request.prefix.value_or(DefaultServerPrefix(request.domain_suffix));
    // The default prefix is checked too, since it depends on the domain suffix.
    if (AcceptServerPrefix(prefix, request.domain_suffix) != prefix)
      return Status::Error("the default prefix " + prefix + " is not accepted by discovery");
    // Written without a trailing line break.
    Status status = WriteFile(stage / kDiscoveryFileName, prefix);
    if (!status.ok())
      return status;
    // Listed first among the written paths.
    result.written.insert(result.written.begin(), kDiscoveryFileName);
  }

  // Into place. A new tree is one rename; an existing one gets its parts one by one, each a
  // complete folder or file.
  if (!tree_exists) {
    // For a new tree, the whole staging folder becomes the tree in one rename, leaving nothing for
    // StagingFolder to remove.
    fs::rename(stage, tree, ec);
    if (ec)
      return Status::Error("cannot move the new tree to " + request.tree + ": " + ec.message());
    return result;
  }
  // Order: installer folder, then offer folder, then discovery file; a failure stops the rest, and
  // parts already moved stay replaced.
  Status status = MakeFolders(tree / kStubInfoFolder);
  if (status.ok() && stage_installer)
    status = ReplaceFolder(staged_installer, tree_installer);
  if (status.ok())
    status = ReplaceFolder(offer, tree / kStubInfoFolder / plan->gm_id);
  if (status.ok() && stage_discovery) {
    // The rename replaces an existing discovery file.
    fs::rename(stage / kDiscoveryFileName, tree / kDiscoveryFileName, ec);
    if (ec)
      status = Status::Error("cannot replace " + (tree / kDiscoveryFileName).string() + ": " +
                             ec.message());
  }
  if (!status.ok())
    return status;
  return result;
}

}  // namespace velm
