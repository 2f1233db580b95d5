/*
 * Reads installer packages through libmsi and unpacks cabinets through libgcab. Open returns a
 * package object that owns the read-only database. Its table reads run a query and turn each row
 * into optional strings, chosen by column type. Its stream methods look a name up in the _Streams
 * table and keep that query and row alive while the stream is read. Cabinets from disk and
 * cabinets embedded in a package both go through UnpackCabinet. There the caller's namer picks or
 * refuses each entry's file name, and every written file's size is then checked against the size
 * the cabinet declares.
 */
#include "platform/linux/libmsi_package_reader.h"

#include <libgcab.h>
#include <libmsi.h>
#include <sys/stat.h>

#include <cstdio>
#include <vector>

#include "platform/platform_factory.h"

namespace velm {
namespace {

// Deleter that lets unique_ptr drop GObject references on every return path; a null pointer is
// skipped.
struct GObjectUnref {
  void operator()(void* object) const {
    if (object != nullptr)
      g_object_unref(object);
  }
};
template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

// Takes the text of a GError (and frees it), or the fallback when there is none.
std::string TakeError(GError* error, const char* fallback) {
  if (error == nullptr)
    return fallback;
  std::string text = error->message ? error->message : fallback;
  g_error_free(error);
  return text;
}

// Copies a gchar string handed over by libmsi and frees it; null gives the empty string.
std::string TakeString(gchar* text) {
  std::string result = text ? text : "";
  g_free(text);
  return result;
}

// Table names go into query text; only the characters of real table names are let through.
bool IsPlainName(const std::string& name) {
  // The length cap and character set keep a name from leaving the backtick quotes of ReadTable's
  // query; for example "a` x" is refused for its backtick and space.
  if (name.empty() || name.size() > 64)
    return false;
  for (char c : name) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                    c == '_' || c == '.';
    if (!ok)
      return false;
  }
  return true;
}

struct ExtractState {
  // The caller's namer, borrowed for one extraction only.
  const CabinetEntryNamer* name_for;
  // Set when the namer returns a name that could leave the folder; UnpackCabinet then refuses the
  // whole cabinet.
  std::string bad_name;
  // Each written leaf with its declared size, checked against the files on disk once extraction
  // ends.
  std::vector<std::pair<std::string, uint64_t>> written;  // leaf name, declared size
};

gboolean OnCabinetFile(GCabFile* file, gpointer user_data) {
  auto* state = static_cast<ExtractState*>(user_data);
  CabinetEntry entry;
  entry.name = gcab_file_get_name(file) ? gcab_file_get_name(file) : "";
  entry.size = gcab_file_get_size(file);
  // When the namer returns no value, the callback returns FALSE and libgcab leaves that entry
  // unextracted.
  std::optional<std::string> leaf = (*state->name_for)(entry);
  if (!leaf.has_value())
    return FALSE;
  // A leaf must be a single path component: "sub/x", "." and ".." are refused, so every file lands
  // directly in the folder.
  if (leaf->empty() || leaf->find('/') != std::string::npos || *leaf == "." || *leaf == "..") {
    state->bad_name = *leaf;
    return FALSE;
  }
  gcab_file_set_extract_name(file, leaf->c_str());
  state->written.emplace_back(*leaf, entry.size);
  return TRUE;
}

// Unpacks the cabinet read from `in` (`what` names it in errors) into `folder`.
Status UnpackCabinet(GInputStream* in,
                     const std::string& what,
                     const std::string& folder,
                     const CabinetEntryNamer& name_for) {
  GError* error = nullptr;
  GObjectPtr<GCabCabinet> cab(gcab_cabinet_new());
  if (!gcab_cabinet_load(cab.get(), in, nullptr, &error))
    return Status::Error(what + " is damaged: " + TakeError(error, "load failed"));
  // Starts with no refused name and nothing written.
  ExtractState state{&name_for, {}, {}};
  GObjectPtr<GFile> target(g_file_new_for_path(folder.c_str()));
  const gboolean extracted = gcab_cabinet_extract(cab.get(), target.get(), OnCabinetFile, nullptr,
                                                  &state, nullptr, &error);
  // Checked before the extraction result: a refused name is reported whatever extraction returned,
  // and any library error is freed unreported.
  if (!state.bad_name.empty()) {
    if (error != nullptr)
      g_error_free(error);
    return Status::Error("refused to unpack into \"" + state.bad_name + "\"");
  }
  if (!extracted)
    return Status::Error(what + " is damaged: " + TakeError(error, "extraction failed"));
  for (const auto& [leaf, declared] : state.written) {
    struct stat st {};
    const std::string path = folder + "/" + leaf;
    // A missing file, or one whose size differs from the declared size, fails the whole unpack.
    // For example, 100 bytes declared and 90 on disk gives "declares 100 bytes for leaf but holds
    // 90".
    if (stat(path.c_str(), &st) != 0 || static_cast<uint64_t>(st.st_size) != declared) {
      return Status::Error(what + " declares " + std::to_string(declared) + " bytes for " + leaf +
                           " but holds " + std::to_string(static_cast<long long>(st.st_size)));
    }
  }
  return Status::Ok();
}

class LibmsiPackage : public InstallerPackage {
 public:
  // Takes over the database reference returned by libmsi_database_new.
  LibmsiPackage(LibmsiDatabase* database, std::string path)
      : database_(database), path_(std::move(path)) {}

  StatusOr<std::vector<std::string>> TableNames() override {
    // Rows whose Name is null or missing are skipped below.
    StatusOr<PackageTable> table = Query("SELECT `Name` FROM `_Tables`", "the table list");
    if (!table.ok())
      return table.status();
    std::vector<std::string> names;
    for (const auto& row : table->rows) {
      if (!row.empty() && row[0].has_value())
        names.push_back(*row[0]);
    }
    return names;
  }

  StatusOr<PackageTable> ReadTable(const std::string& name) override {
    // Checked here because the name goes into the query text rather than being bound as a
    // parameter.
    if (!IsPlainName(name))
      return Status::Error("\"" + name + "\" is not a table name");
    return Query("SELECT * FROM `" + name + "`", "table " + name);
  }

  Status ExtractStream(const std::string& name, const std::string& destination) override {
    GError* error = nullptr;
    StatusOr<EmbeddedStream> stream = OpenStream(name);
    if (!stream.ok())
      return stream.status();
    GInputStream* in = stream->stream.get();
    FILE* out = std::fopen(destination.c_str(), "wb");
    if (out == nullptr)
      return Status::Error("cannot write " + destination);
    // Copies in 1 MiB chunks, so memory stays bounded whatever the stream's size.
    std::vector<char> buffer(1 << 20);
    Status result;
    for (;;) {
      const gssize got = g_input_stream_read(in, buffer.data(), buffer.size(), nullptr, &error);
      if (got < 0) {
        result = Status::Error("stream " + name + " of " + path_ +
                               " is damaged: " + TakeError(error, "read failed"));
        break;
      }
      if (got == 0)
        break;
      if (std::fwrite(buffer.data(), 1, static_cast<size_t>(got), out) !=
          static_cast<size_t>(got)) {
        result = Status::Error("cannot write " + destination);
        break;
      }
    }
    // The file is closed on every path, and a close failure is recorded only when nothing failed
    // earlier, so an earlier error is kept.
    if (std::fclose(out) != 0 && result.ok())
      result = Status::Error("cannot write " + destination);
    return result;
  }

  // The same lookup as the extractors. The stream is released at once and only the status is
  // returned.
  Status FindStream(const std::string& name) override { return OpenStream(name).status(); }

  Status ExtractEmbeddedCabinet(const std::string& name,
                                const std::string& folder,
                                const CabinetEntryNamer& name_for) override {
    StatusOr<EmbeddedStream> stream = OpenStream(name);
    if (!stream.ok())
      return stream.status();
    return UnpackCabinet(stream->stream.get(), "the cabinet " + name + " in " + path_, folder,
                         name_for);
  }

 private:
  // A stream of the package with the query row it was read from, which stays alive as long as
  // the stream is read.
  struct EmbeddedStream {
    // Members are destroyed in reverse order, so the stream goes first, then the row, then the
    // query it came from.
    GObjectPtr<LibmsiQuery> query;
    GObjectPtr<LibmsiRecord> row;
    GObjectPtr<GInputStream> stream;
  };

  StatusOr<EmbeddedStream> OpenStream(const std::string& name) {
    GError* error = nullptr;
    EmbeddedStream stream;
    stream.query.reset(libmsi_query_new(database_.get(),
                                        "SELECT `Data` FROM `_Streams` WHERE `Name` = ?", &error));
    if (!stream.query)
      return Status::Error("reading stream " + name + " of " + path_ + ": " +
                           TakeError(error, "query failed"));
    GObjectPtr<LibmsiRecord> parameter(libmsi_record_new(1));
    libmsi_record_set_string(parameter.get(), 1, name.c_str());
    if (!libmsi_query_execute(stream.query.get(), parameter.get(), &error))
      return Status::Error("reading stream " + name + " of " + path_ + ": " +
                           TakeError(error, "query failed"));
    // A fetch that yields no row means there is no stream of that name. The message says "not
    // found" unless libmsi supplied an error.
    stream.row.reset(libmsi_query_fetch(stream.query.get(), &error));
    if (!stream.row) {
      return Status::Error("the package " + path_ + " has no stream " + name + " (" +
                           TakeError(error, "not found") + ")");
    }
    // Field 1 is Data, the only column selected.
    stream.stream.reset(libmsi_record_get_stream(stream.row.get(), 1));
    if (!stream.stream)
      return Status::Error("stream " + name + " of " + path_ + " cannot be read");
    return stream;
  }

  StatusOr<PackageTable> Query(const std::string& sql, const std::string& what) {
    GError* error = nullptr;
    GObjectPtr<LibmsiQuery> query(libmsi_query_new(database_.get(), sql.c_str(), &error));
    if (!query)
      return Status::Error("reading " + what + " of " + path_ + ": " +
                           TakeError(error, "query failed"));
    if (!libmsi_query_execute(query.get(), nullptr, &error))
      return Status::Error("reading " + what + " of " + path_ + ": " +
                           TakeError(error, "query failed"));
    PackageTable table;
    GObjectPtr<LibmsiRecord> names(
        libmsi_query_get_column_info(query.get(), LIBMSI_COL_INFO_NAMES, &error));
    GObjectPtr<LibmsiRecord> types(
        libmsi_query_get_column_info(query.get(), LIBMSI_COL_INFO_TYPES, &error));
    if (!names || !types)
      return Status::Error("reading the columns of " + what + " of " + path_ + ": " +
                           TakeError(error, "no column information"));
    // Record fields count from 1, so cells are read from 1 to count and kinds is indexed with i -
    // 1.
    const guint count = libmsi_record_get_field_count(names.get());
    std::vector<char> kinds;
    for (guint i = 1; i <= count; ++i) {
      table.columns.push_back(TakeString(libmsi_record_get_string(names.get(), i)));
      const std::string type = TakeString(libmsi_record_get_string(types.get(), i));
      // The lowercased first letter of the column type decides how cells are read: 'i' as a
      // decimal integer, 'v' always as empty, anything else as text. An empty type counts as text.
      kinds.push_back(type.empty() ? 's' : static_cast<char>(g_ascii_tolower(type[0])));
    }
    for (;;) {
      GObjectPtr<LibmsiRecord> row(libmsi_query_fetch(query.get(), &error));
      if (!row) {
        // The end of the rows comes without an error; an error is damage.
        if (error != nullptr)
          return Status::Error("reading " + what + " of " + path_ + ": " +
                               TakeError(error, "fetch failed"));
        break;
      }
      std::vector<std::optional<std::string>> cells;
      for (guint i = 1; i <= count; ++i) {
        const char kind = kinds[i - 1];
        // Null cells and 'v' cells both become an empty optional, which stays distinct from an
        // empty string.
        if (kind == 'v' || libmsi_record_is_null(row.get(), i)) {
          cells.emplace_back();
        } else if (kind == 'i') {
          cells.emplace_back(std::to_string(libmsi_record_get_int(row.get(), i)));
        } else {
          cells.emplace_back(TakeString(libmsi_record_get_string(row.get(), i)));
        }
      }
      table.rows.push_back(std::move(cells));
    }
    return table;
  }

  GObjectPtr<LibmsiDatabase> database_;
  std::string path_;
};

}  // namespace

StatusOr<std::unique_ptr<InstallerPackage>> LibmsiPackageReader::Open(const std::string& path) {
  GError* error = nullptr;
  // Opened read-only, so this reader never changes the package file.
  LibmsiDatabase* database =
      libmsi_database_new(path.c_str(), LIBMSI_DB_FLAGS_READONLY, nullptr, &error);
  if (database == nullptr)
    return Status::Error("cannot open the package " + path + ": " +
                         TakeError(error, "not an installer package"));
  // The package takes over the database reference; on the failure above no reference exists to
  // release.
  return std::unique_ptr<InstallerPackage>(std::make_unique<LibmsiPackage>(database, path));
}

Status LibmsiPackageReader::ExtractCabinet(const std::string& cabinet,
                                           const std::string& folder,
                                           const CabinetEntryNamer& name_for) {
  GError* error = nullptr;
  GObjectPtr<GFile> file(g_file_new_for_path(cabinet.c_str()));
  GObjectPtr<GFileInputStream> in(g_file_read(file.get(), nullptr, &error));
  if (!in)
    return Status::Error("cannot open the cabinet " + cabinet + ": " +
                         TakeError(error, "open failed"));
  // Goes through the same UnpackCabinet as embedded cabinets, so a cabinet file gets the same name
  // and size checks.
  return UnpackCabinet(G_INPUT_STREAM(in.get()), "the cabinet " + cabinet, folder, name_for);
}

std::unique_ptr<PackageReader> CreatePackageReader() {
  // The Linux package reader handed out by the platform factory.
  return std::make_unique<LibmsiPackageReader>();
}

}  // namespace velm
