/*
 * Tests PublishOffer from the outside. Each test writes an offer and data files into a temporary
 * folder, publishes them into a tree, and then reads the result with the installer's own code:
 * discovery, downloads through nginx, the signature verifier and the configuration reader. The
 * tests check that offers share a tree and that publishing one again replaces only its folder.
 * They also check that every refusal leaves the tree unchanged to the byte, and which names count
 * as publishable. The fixture writes two data files, and Request fills in keys and the domain
 * suffix, so each test sets only what it varies.
 */
#include "config/offer_publisher.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "config/configuration_lint.h"
#include "config/server_manager.h"
#include "integrity/md5_helper.h"
#include "integrity/signed_hash.h"
#include "platform/fake/fake_clock.h"
#include "platform/linux/curl_http_client.h"
#include "platform/linux/libxml2_reader.h"
#include "platform/rsa_signing.h"
#include "support/nginx_server.h"
#include "support/temp_dir.h"

namespace velm {
namespace {

namespace fs = std::filesystem;

// A private PEM to sign with, and the same key's public half in the settings form an installer
// holds.
struct Key {
  std::string private_pem;
  std::string setting;
};

// The public PEM is turned into the settings form so the verifier and the request get it exactly
// as the deployment settings would give it.
Key NewKey() {
  StatusOr<RsaKeyPairPem> pair = GenerateRsaKeyPair(1024);
  EXPECT_TRUE(pair.ok());
  StatusOr<RsaPublicKey> key = ReadRsaPublicKeyPem(pair->public_pem);
  EXPECT_TRUE(key.ok());
  return {pair->private_pem, FormatPublicKeySetting(*key)};
}
// Function-local statics generate each key once per test binary. The configuration key and the
// address key are distinct, so a signature made with the wrong one fails verification.
const Key& ConfigurationKey() {
  static const Key key = NewKey();
  return key;
}
const Key& AddressKey() {
  static const Key key = NewKey();
  return key;
}

// Deterministic content that differs by seed. `i * 31 % 97` groups as `(i * 31) % 97`, so for
// example i=4 gives 124 % 97 = 27 and the byte is seed+27. A mixed-up file therefore shows in a
// content comparison.
std::string Bytes(size_t size, char seed) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i)
    bytes[i] = static_cast<char>(seed + i * 31 % 97);
  return bytes;
}

// `head` goes after the version and before the entries. Tests use it for a product name, a
// statedGmId, or a second version element.
std::string Offer(const std::string& entries, const std::string& head = "") {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<configuration>\n  "
         "<version>1.13</version>\n" +
         head + entries + "</configuration>\n";
}

// `more` is placed inside the file element after its name, for md5, md5list, externalUrl and
// similar elements.
std::string FileEntry(const std::string& name, const std::string& more = "") {
  return "  <file>\n    <name>" + name + "</name>\n" + more + "  </file>\n";
}

// Every file below `root` with its content, so that a test can tell whether a tree changed.
std::map<std::string, std::string> Snapshot(const std::string& root) {
  // The map is ordered, so two snapshots compare equal only if they hold the same paths and
  // contents.
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string relative = fs::relative(entry.path(), root).string();
    // Directories map to "/" so an added or removed empty folder also changes the snapshot.
    files[relative] = entry.is_regular_file() ? testing::ReadFile(entry.path().string()) : "/";
  }
  return files;
}

class OfferPublisherTest : public ::testing::Test {
 protected:
  // Sizes 5000 and 10000 are the sizes the tests later expect to find filled into the
  // configuration.
  OfferPublisherTest() {
    fs::create_directories(files_);
    testing::WriteFile(files_ + "/setup.exe", Bytes(5000, 'a'));
    testing::WriteFile(files_ + "/data.cab", Bytes(10000, 'b'));
  }

  // Each call rewrites offer_, so a later Request replaces the offer file an earlier one wrote.
  PublishRequest Request(const std::string& offer_text, const std::string& tree) {
    testing::WriteFile(offer_, offer_text);
    PublishRequest request;
    request.offer_path = offer_;
    request.files_folder = files_;
    request.configuration_private_key_pem = ConfigurationKey().private_pem;
    request.tree = tree;
    // Discovery accepts only prefixes under this suffix; the prefix refusals below rely on it.
    request.domain_suffix = ".velm.example";
    request.configuration_public_key = ConfigurationKey().setting;
    request.address_public_key = AddressKey().setting;
    return request;
  }

  // temp_ must be declared before the path members, because members initialize in declaration
  // order and the Child calls need it built.
  testing::ScopedTempDir temp_;
  const std::string files_ = temp_.Child("files");
  const std::string offer_ = temp_.Child("offer.xml");
  const std::string tree_ = temp_.Child("tree");
  Libxml2ReaderFactory xml_;
};

// The tree serves as it is: the installer's own discovery, downloads, signature checks and
// reader accept what nginx serves from it.
TEST_F(OfferPublisherTest, InstallerAcceptsTheTreeAsNginxServesIt) {
  // partner.exe is also given an externalUrl below, and the reader is expected to report its size
  // as 700, the size of this local file.
  testing::WriteFile(files_ + "/partner.exe", Bytes(700, 'c'));
  // The literal is split because "\x7fELF" would read E and F as further hex digits of the escape.
  const std::string elf =
      "\x7f"
      "ELF" +
      Bytes(300000, 'e');
  testing::WriteFile(temp_.Child("VelmInstallation"), elf);
  // setup.exe asks for its md5 to be filled in and data.cab for its md5list. licence.txt has no
  // file in files_, yet the publication is expected to succeed.
  const std::string offer = Offer(
      FileEntry("setup.exe", "    <md5></md5>\n    <execute>true</execute>\n") +
          FileEntry("data.cab", "    <md5list></md5list>\n") +
          FileEntry("partner.exe",
                    "    <externalUrl>https://partner.example.com/partner.exe</externalUrl>\n") +
          FileEntry("licence.txt", "    <eula>true</eula>\n"),
      "  <productName>Velm Demo</productName>\n");

  testing::NginxServer nginx;
  // nginx serves its root as it is, so the tree is published straight into it.
  PublishRequest request = Request(offer, nginx.root());
  request.gm_id = "gm1";
  request.prefix = "http://download.velm.example";
  request.min_version = "1.14";
  request.installer_path = temp_.Child("VelmInstallation");
  // The block size is required because data.cab asks for an md5list; the address key signs
  // partner.exe's externalUrl.
  request.md5list_block_size = 4096;
  request.address_private_key_pem = AddressKey().private_pem;
  StatusOr<PublishResult> result = PublishOffer(request, &xml_);
  ASSERT_TRUE(result.ok()) << result.status().message();
  EXPECT_EQ(result->gm_id, "gm1");

  Settings settings;
  // Both host names are mapped to the local nginx, so discovery (www) and downloads (download)
  // reach it without name resolution.
  settings.Set("http_connect_to", "www.velm.example:80=" + nginx.Address() +
                                      ",download.velm.example:80=" + nginx.Address());
  std::vector<std::string> problems;
  CurlHttpClient client(CurlHttpClientOptionsFromSettings(settings, "VelmInstaller", &problems));
  FakeSleeper sleeper;
  CServerManager server(&client, &sleeper, ServerSettings::FromSettings(settings));
  // Discovery reads update10.php and MinVersion.txt from the tree, so these checks cover both
  // files.
  ASSERT_TRUE(server.GetServerUrl()) << server.GetServerErrorCode();
  EXPECT_EQ(server.server_prefix(), "http://download.velm.example");
  EXPECT_EQ(server.GetMinVersion(), "1.14");

  // The 1 MiB limit leaves room for the installer of 4 + 300000 bytes, the largest file fetched.
  auto fetch = [&](const std::string& url) {
    int status = 0;
    std::string body;
    EXPECT_TRUE(FetchUrl(client, {"GET", url}, 1 << 20, &status, &body, nullptr)) << url;
    EXPECT_EQ(status, 200) << url;
    return body;
  };
  // The verifier and the reader work on files, so the downloaded configuration and its hash are
  // written to disk first.
  const std::string xml_path = temp_.Child("VelmInstaller2.xml");
  const std::string hash_path = temp_.Child("VelmInstaller2.hash");
  testing::WriteFile(xml_path, fetch(server.ConfigurationUrl("gm1")));
  testing::WriteFile(hash_path, fetch(server.ConfigurationHashUrl("gm1")));
  SignedHashVerifier verifier(ConfigurationKey().setting, AddressKey().setting);
  EXPECT_TRUE(verifier.CheckConfiguration(xml_path, hash_path).passed);

  LintRequest lint;
  lint.path = xml_path;
  // The reader checks each externalUrlHash the publisher added by verifying it with the address
  // key.
  lint.verify_external_url = [&](const std::string& url, const std::string& hash) {
    return verifier.CheckAddress(url, hash).passed;
  };
  StatusOr<LintResult> model = LintConfiguration(lint, &xml_);
  ASSERT_TRUE(model.ok());
  ASSERT_TRUE(model->parsed) << model->json;
  StatusOr<std::string> setup_md5 = ComputeFileMd5(files_ + "/setup.exe");
  // Substrings of the reader's JSON model. They show that the GM id and md5 were filled in, that
  // sizes come from the real files, and that the md5list value starts with the block size.
  for (const std::string& expected :
       {std::string("\"statedGmId\":\"gm1\""), "\"md5\":\"" + *setup_md5 + "\"",
        std::string("\"name\":\"setup.exe\""), std::string("\"size\":5000"),
        std::string("\"size\":10000"), std::string("\"md5list\":\"4096"),
        std::string("\"externalUrl\":\"https://partner.example.com/partner.exe\""),
        std::string("\"size\":700")}) {
    EXPECT_NE(model->json.find(expected), std::string::npos) << expected << "\n" << model->json;
  }

  // Data files with their digest files; the address the installer builds for each.
  const std::string data_url = server.DataFileUrl("gm1", "data.cab");
  EXPECT_EQ(fetch(data_url), Bytes(10000, 'b'));
  EXPECT_EQ(fetch(Md5FileNameFor(data_url)), *ComputeFileMd5(files_ + "/data.cab"));
  EXPECT_EQ(fetch(Md5FileNameFor(server.DataFileUrl("gm1", "setup.exe"))), *setup_md5);
  // data.cab's block list is fetched as data.md5list; its first line is the block size, "4096"
  // plus CRLF, which makes six characters.
  EXPECT_EQ(fetch(server.DataFileUrl("gm1", "data.md5list")).substr(0, 6), "4096\r\n");

  // The newer installer, its digest and its detached signature.
  const std::string installer = temp_.Child("VelmInstaller.exe");
  testing::WriteFile(installer, fetch(server.NewerInstallerUrl()));
  EXPECT_EQ(testing::ReadFile(installer), elf);
  EXPECT_EQ(fetch(server.NewerInstallerDigestUrl()), *ComputeFileMd5(installer));
  // The signature file's name is derived the same way for the local path and for the URL.
  testing::WriteFile(InstallerSignatureFileNameFor(installer),
                     fetch(InstallerSignatureFileNameFor(server.NewerInstallerUrl())));
  EXPECT_TRUE(verifier.CheckInstaller(installer, InstallerSignatureFileNameFor(installer)).passed);
}

// Several offers share a tree; publishing one again replaces only its own folder, and what the
// request does not name (discovery answer, minimum version) stays as it was.
TEST_F(OfferPublisherTest, OffersShareATreeAndReplaceOnlyTheirOwnFolder) {
  // The first publication names its prefix and minimum version. The second names neither and takes
  // its GM id from statedGmId.
  PublishRequest first = Request(Offer(FileEntry("setup.exe")), tree_);
  first.gm_id = "gm1";
  first.prefix = "http://dl.velm.example/mirror";
  first.min_version = "1.13.5";
  ASSERT_TRUE(PublishOffer(first, &xml_).ok());
  PublishRequest second =
      Request(Offer(FileEntry("data.cab"), "  <statedGmId>gm2</statedGmId>\n"), tree_);
  StatusOr<PublishResult> published = PublishOffer(second, &xml_);
  ASSERT_TRUE(published.ok()) << published.status().message();
  EXPECT_EQ(published->gm_id, "gm2");

  // update10.php holds the prefix without a newline; MinVersion.txt ends with one.
  EXPECT_EQ(testing::ReadFile(tree_ + "/update10.php"), "http://dl.velm.example/mirror");
  EXPECT_EQ(testing::ReadFile(tree_ + "/stubinfo/stubinstaller_paid/MinVersion.txt"), "1.13.5\n");
  EXPECT_TRUE(fs::exists(tree_ + "/stubinfo/gm1/files/setup.exe"));
  EXPECT_TRUE(fs::exists(tree_ + "/stubinfo/gm2/files/data.md5"));
  const std::map<std::string, std::string> before = Snapshot(tree_);

  // gm1 again, with another file: its folder is new, gm2's is untouched.
  testing::WriteFile(files_ + "/tool.exe", "tool");
  first = Request(Offer(FileEntry("tool.exe")), tree_);
  first.gm_id = "gm1";
  ASSERT_TRUE(PublishOffer(first, &xml_).ok());
  std::map<std::string, std::string> after = Snapshot(tree_);
  // setup.exe is gone because gm1's folder is replaced as a whole, not merged.
  EXPECT_FALSE(after.count("stubinfo/gm1/files/setup.exe"));
  EXPECT_EQ(after["stubinfo/gm1/files/tool.exe"], "tool");
  for (const auto& [path, content] : before) {
    // rfind with position 0 is a prefix test. Every path outside stubinfo/gm1 must keep its
    // content.
    if (path.rfind("stubinfo/gm1", 0) != 0) {
      EXPECT_EQ(after[path], content) << path;
    }
  }
  // Nothing is left beside or inside the tree.
  for (const auto& entry : fs::directory_iterator(temp_.path()))
    EXPECT_NE(entry.path().filename().string()[0], '.') << entry.path();
  // A path containing "/." would be a hidden leftover inside the tree; entries starting with "."
  // beside the tree would be leftover working folders.
  for (const auto& [path, content] : after)
    EXPECT_EQ(path.find("/."), std::string::npos) << path;
}

// Each refusal names the problem and leaves the earlier tree exactly as it was.
TEST_F(OfferPublisherTest, RefusalsNameTheProblemAndLeaveTheTreeIntact) {
  // A good tree is published first, so each refusal can be compared against it.
  PublishRequest good = Request(Offer(FileEntry("setup.exe")), tree_);
  good.gm_id = "gm1";
  ASSERT_TRUE(PublishOffer(good, &xml_).ok());
  const std::map<std::string, std::string> before = Snapshot(tree_);
  {
    // A file too large for the configuration's size field (sparse, so it costs no disk).
    std::ofstream(files_ + "/huge.bin").close();
    // 2147483648 is 2^31, one more than the largest value the size field takes.
    fs::resize_file(files_ + "/huge.bin", 2147483648ull);
  }

  // Each case gives a label, the offer, the requested GM id (empty means take it from the offer)
  // and a substring the error message must contain.
  const struct {
    const char* name;
    std::string offer;
    std::string gm_id;
    const char* error;
  } cases[] = {
      {"missing file", Offer(FileEntry("setup.exe") + FileEntry("gone.exe")), "gm1",
       "gone.exe is missing"},
      {"traversal", Offer(FileEntry("../setup.exe")), "gm1", "unsafe file name"},
      {"separator", Offer(FileEntry("sub/setup.exe")), "gm1", "unsafe file name"},
      {"backslash", Offer(FileEntry("sub\\setup.exe")), "gm1", "unsafe file name"},
      {"control character", Offer(FileEntry("set&#9;up.exe")), "gm1", "unsafe file name"},
      {"blank", Offer(FileEntry(" setup.exe")), "gm1", "unsafe file name"},
      {"leading dot", Offer(FileEntry(".setup.exe")), "gm1", "unsafe file name"},
      {"remote name", Offer(FileEntry("setup.exe", "<remoteFileName>a%2f..exe</remoteFileName>")),
       "gm1", "unsafe file name"},
      {"size too large", Offer(FileEntry("huge.bin")), "gm1", "at most 2147483647"},
      {"wrong md5", Offer(FileEntry("setup.exe", "<md5>0123456789abcdef0123456789abcdef</md5>")),
       "gm1", "is not the digest"},
      {"md5list without block size", Offer(FileEntry("setup.exe", "<md5list></md5list>")), "gm1",
       "--md5list-block"},
      {"name per condition",
       Offer("<file><name case=\"a\">setup.exe</name><name case=\"b\">data.cab</name></file>"),
       "gm1", "more than one <name>"},
      {"unsigned external address",
       Offer(FileEntry("setup.exe", "<externalUrl>http://x.example/s.exe</externalUrl>")), "gm1",
       "no valid externalUrlHash"},
      {"stated GM id differs", Offer(FileEntry("setup.exe"), "<statedGmId>gm9</statedGmId>"), "gm1",
       "states the GM id"},
      {"no GM id", Offer(FileEntry("setup.exe")), "", "states no GM id"},
      {"GM id of the installer folder", Offer(FileEntry("setup.exe")), "stubinstaller_paid",
       "cannot be a GM id"},
      {"GM id too long", Offer(FileEntry("setup.exe")), std::string(31, 'g'), "cannot be a GM id"},
      {"unusable include", Offer("<include><name>../gm2</name></include>"), "gm1",
       "included GM id"},
      {"refused by the installer's reader", Offer(FileEntry("setup.exe"), "<version>2.0</version>"),
       "gm1", "refuses the filled configuration"},
      {"self-closing element", Offer(FileEntry("setup.exe", "<execute/>")), "gm1",
       "empty-element tag"},
  };
  // All cases run against the same tree. The snapshot comparison after each one shows that a
  // refusal changed nothing, not even partly.
  for (const auto& c : cases) {
    PublishRequest request = Request(c.offer, tree_);
    request.gm_id = c.gm_id;
    StatusOr<PublishResult> result = PublishOffer(request, &xml_);
    ASSERT_FALSE(result.ok()) << c.name;
    EXPECT_NE(result.status().message().find(c.error), std::string::npos)
        << c.name << ": " << result.status().message();
    EXPECT_EQ(Snapshot(tree_), before) << c.name;
  }

  // Options the installer could not use.
  PublishRequest https = Request(Offer(FileEntry("setup.exe")), tree_);
  https.gm_id = "gm1";
  // The prefix must be plain http and must lie under the domain suffix discovery accepts.
  https.prefix = "https://dl.velm.example";
  EXPECT_NE(PublishOffer(https, &xml_).status().message().find("plain http"), std::string::npos);
  https.prefix = "http://dl.other.example";
  EXPECT_NE(PublishOffer(https, &xml_).status().message().find("would not accept"),
            std::string::npos);
  // The prefix is reset so that the request passes the prefix checks and the minimum-version check
  // is reached.
  https.prefix.reset();
  https.min_version = "1.14 beta";
  EXPECT_NE(PublishOffer(https, &xml_).status().message().find("digits and dots"),
            std::string::npos);
  EXPECT_EQ(Snapshot(tree_), before);
  for (const auto& entry : fs::directory_iterator(temp_.path()))
    EXPECT_NE(entry.path().filename().string()[0], '.') << entry.path();
}

// The rejected names include a non-ASCII name in UTF-8, a tab, a percent escape and a leading dot,
// besides separators and reserved characters.
TEST(PublishableNameTest, AcceptsOnlyNamesThatStayOneSegment) {
  for (const char* good : {"setup.exe", "Velm_Setup-16.0.1+x.msi", "gm1", "a~b"})
    EXPECT_TRUE(IsPublishableName(good)) << good;
  for (const char* bad : {"", ".", "..", ".htaccess", "a..b", "a/b", "a\\b", "c:x", "a b", "a%20",
                          "a#b", "a?b", "a*b", "a|b", "a\"b", "a<b", "\xc3\xa4.exe", "a\tb"})
    EXPECT_FALSE(IsPublishableName(bad)) << bad;
}

}  // namespace
}  // namespace velm
