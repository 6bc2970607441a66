/*
 * Builds zip packages in memory with libzip, along with the manifest text and the checksum that go
 * with them. An archive is opened over a growable memory buffer, filled entry by entry and closed,
 * and only then are its bytes read back out of the buffer. Entry names are handed on as given,
 * with no check, so a test can create archives that an installer has to refuse. Failures while
 * opening, adding or closing are thrown as runtime errors.
 */
#include "extensions/vsix_builder.h"

#include <openssl/evp.h>
#include <sys/stat.h>
#include <zip.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace zolt::test {

// The pieces are pasted in without escaping, so extra has to be finished JSON members, such as
// "main": "x.js", without a leading comma. The version is fixed at 1.0.0.
std::string package_json(const std::string& publisher, const std::string& name, const std::string& extra) {
  std::string out = "{\"publisher\": \"" + publisher + "\", \"name\": \"" + name + "\", \"version\": \"1.0.0\"";
  if (!extra.empty()) out += ", " + extra;
  return out + "}";
}

std::string build_vsix(const std::vector<VsixEntry>& entries) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
  zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
  if (!archive) throw std::runtime_error("zip_open_from_source failed");
  // Closing the archive gives up its hold on the buffer. This extra reference keeps the buffer
  // alive for reading afterwards and is released by zip_source_free at the end.
  zip_source_keep(buffer);
  for (const auto& entry : entries) {
    if (entry.kind == VsixEntry::Kind::Folder) {
      if (zip_dir_add(archive, entry.name.c_str(), ZIP_FL_ENC_RAW) < 0) throw std::runtime_error(zip_strerror(archive));
      continue;
    }
    // libzip copies the data when the archive is closed, so each source owns a heap copy.
    void* data = std::malloc(entry.content.size() + 1);
    // The one extra byte in the allocation keeps it from being a request for zero bytes when an
    // entry has no content, since malloc may answer that with null.
    std::memcpy(data, entry.content.data(), entry.content.size());
    // The last argument hands the memory to libzip, which releases it with free; that is why it
    // comes from malloc and is not released here.
    zip_source_t* source = zip_source_buffer(archive, data, entry.content.size(), 1);
    // With the overwrite flag a repeated name replaces the earlier entry, so the archive holds the
    // last content given for it.
    const zip_int64_t index = zip_file_add(archive, entry.name.c_str(), source, ZIP_FL_ENC_RAW | ZIP_FL_OVERWRITE);
    if (index < 0) throw std::runtime_error(zip_strerror(archive));
    if (entry.kind == VsixEntry::Kind::Link) {
      // Zip archives made on Unix keep the file mode in the upper 16 bits of the external
      // attributes. The link type with 0777 is hex A1FF, so the value becomes A1FF0000, and the
      // entry's content is read as the link's target.
      const zip_uint32_t attributes = static_cast<zip_uint32_t>(S_IFLNK | 0777) << 16;
      zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX, attributes);
    }
  }
  // The archive is written into the buffer only here, so reading the buffer any earlier would miss
  // the entries.
  if (zip_close(archive) < 0) throw std::runtime_error("zip_close failed");
  zip_source_open(buffer);
  zip_source_seek(buffer, 0, SEEK_END);
  // The position at the end of the buffer is its length; the next seek goes back so that the read
  // starts at the first byte.
  const zip_int64_t size = zip_source_tell(buffer);
  zip_source_seek(buffer, 0, SEEK_SET);
  std::string bytes(static_cast<std::size_t>(size), '\0');
  zip_source_read(buffer, bytes.data(), static_cast<zip_uint64_t>(size));
  zip_source_close(buffer);
  zip_source_free(buffer);
  return bytes;
}

std::string sha256_hex(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < size; ++i) {
    // The high four bits come first, so the byte A9 gives a and then 9.
    out.push_back(kHex[digest[i] >> 4]);
    out.push_back(kHex[digest[i] & 15]);
  }
  return out;
}

}  // namespace zolt::test
