#ifndef VELM_CONFIG_OFFER_PUBLISHER_H_
#define VELM_CONFIG_OFFER_PUBLISHER_H_

#include <optional>
#include <string>
#include <vector>

#include "platform/status.h"
#include "platform/xml_reader.h"

// `velm-offer publish`: turns the vendor's offer file and its data files into the static tree a
// web server serves as it is, under the paths the installer asks for:
//
//   update10.php                                   the discovery answer (the server prefix)
//   stubinfo/stubinstaller_paid/MinVersion.txt     the minimum installer version
//   stubinfo/stubinstaller_paid/VelmInstaller.exe  the newer installer (optional), with
//                               VelmInstaller.md5  its digest and
//                               VelmInstaller.sig  its detached signature
//   stubinfo/<GM id>/VelmInstaller2.xml            the filled-in, signed configuration
//   stubinfo/<GM id>/VelmInstaller2.hash
//   stubinfo/<GM id>/files/<remoteFileName>        each data file, with its .md5 (and .md5list)
//
// Linked only by the vendor's tool and tests (it signs with private keys). Not thread-safe:
// one publication at a time per tree.
namespace velm {

struct PublishRequest {
  std::string offer_path;    // the vendor's offer file (XML)
  std::string files_folder;  // where the data files are, by remoteFileName
  std::string configuration_private_key_pem;
  std::string tree;                        // the tree to create, or to add the offer to
  std::string gm_id;                       // empty: the offer's statedGmId
  std::optional<std::string> prefix;       // unset: keep the tree's, else the default below
  std::optional<std::string> min_version;  // unset: keep the tree's, else the own version
  std::string installer_path;              // empty: no newer installer
  long long md5list_block_size = 0;        // 0: no block digest lists
  std::optional<std::string> address_private_key_pem;
  // From the deployment settings: what discovery accepts, and the public keys an installer
  // with these settings holds (a signature they do not verify is refused, or noted).
  std::string domain_suffix;
  std::string configuration_public_key;
  std::string address_public_key;
};

struct PublishResult {
  std::string gm_id;
  // Paths below the tree that were written, in order.
  std::vector<std::string> written;
  // Things the vendor should know that do not stop the publication.
  std::vector<std::string> notes;
};

// Plans the offer (every entry checked and filled from its real file), builds the whole result
// in a folder beside the tree, checks it with the installer's own signature check and reader,
// and only then moves it into place. On any error nothing of the tree has changed.
//
// An existing tree keeps its other offers: the offer's folder stubinfo/<GM id> is replaced as
// a whole (a rename of the new folder beside the old one, then of the old one away), and the
// files outside it are replaced by renames of complete files.
StatusOr<PublishResult> PublishOffer(const PublishRequest& request, XmlReaderFactory* xml);

// A name that may become one segment of a server path and one file name on every system: not
// empty, printable ASCII without blanks, none of / \ : * ? " < > | % #, no "..", not starting
// with "." (many servers hide such files). The installer puts names into addresses as they are.
bool IsPublishableName(const std::string& name);

// The prefix that discovery answers when the vendor gives none: http://download + suffix.
std::string DefaultServerPrefix(const std::string& domain_suffix);

}  // namespace velm

#endif  // VELM_CONFIG_OFFER_PUBLISHER_H_
