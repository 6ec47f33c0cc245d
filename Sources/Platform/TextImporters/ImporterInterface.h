/* The C interface between a document importer and the program that loads it.
 *
 * An importer is a folder <name>.mdimporter holding Contents/Info.plist and,
 * for importers that are loaded into a process, the shared object
 * Contents/Linux/<name>.so. The Info.plist declares the content types the
 * importer reads (CFBundleDocumentTypes, each with LSItemContentTypes, MIME
 * type names) and how to make it:
 *
 *   CFPlugInTypes      importer type UUID -> array of factory UUIDs
 *   CFPlugInFactories  factory UUID -> name of an exported factory function
 *
 * The loader calls the first factory listed for SORVENIX_IMPORTER_TYPE_ID,
 * asks the instance for SORVENIX_IMPORTER_INTERFACE_ID with QueryInterface,
 * releases the instance and keeps the interface for the life of the process.
 * Each import runs ImporterImportData with a fresh attribute dictionary; the
 * importer stores the document's text under "kMDItemTextContent".
 *
 * Calls come from one thread at a time. Strings are NUL-terminated UTF-8 (a
 * path is the file's raw bytes). Nothing may unwind out of these functions.
 */
#ifndef SORVENIX_IMPORTER_INTERFACE_H
#define SORVENIX_IMPORTER_INTERFACE_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define SORVENIX_IMPORTER_TYPE_ID "8B08C4BF-415B-11D8-B3F9-0003936726FC"
#define SORVENIX_IMPORTER_INTERFACE_ID "6EBC27C4-899C-11D8-84AE-0003936726FC"
#define SORVENIX_TEXT_CONTENT_KEY "kMDItemTextContent"

/* A UUID as its 16 bytes in the order they are written. */
typedef struct SorvenixUUIDBytes {
  uint8_t bytes[16];
} SorvenixUUIDBytes;

/* The mutable attribute dictionary an import fills. setString stores a copy
 * of `length` bytes under `key`, replacing an earlier value; it returns false
 * when the value is refused. The text is kept up to maxTextLength bytes
 * (a longer one is kept cut there), so an importer may stop reading a
 * document once its text is longer. An importer that stopped before the
 * document's end for a bound of its own (time) sets textTruncated; it
 * starts false. Importers built before these two members read neither. */
typedef struct SorvenixAttributes SorvenixAttributes;
struct SorvenixAttributes {
  void* context;
  bool (*setString)(SorvenixAttributes* self, const char* key, const char* value, size_t length);
  size_t maxTextLength;
  bool textTruncated;
};

/* The function table an instance or an interface points to. QueryInterface
 * returns 0 and stores the interface in *result when the instance offers
 * `interfaceID`, else a non-zero status and NULL. */
typedef struct SorvenixImporterInterface {
  void* reserved;
  int32_t (*QueryInterface)(void* self, SorvenixUUIDBytes interfaceID, void** result);
  uint32_t (*AddRef)(void* self);
  uint32_t (*Release)(void* self);
  bool (*ImporterImportData)(void* self, SorvenixAttributes* attributes, const char* contentType, const char* path);
} SorvenixImporterInterface;

/* A factory: an instance of `typeID` (a pointer to a pointer to its function
 * table), or NULL. `allocator` is always NULL. */
typedef void* (*SorvenixImporterFactory)(void* allocator, SorvenixUUIDBytes typeID);

#ifdef __cplusplus
}
#endif

#endif
