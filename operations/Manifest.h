// image.json: everything of a packed image but its payload, as text a person
// can read and edit. One field per thing the format names (the trailer's
// fields as packer/TrailerLayout.h lays them out), the bytes it leaves
// uninterpreted verbatim, so that editing one field changes exactly the
// bytes of that field:
//
//   format             "fwunpack image manifest 1"
//   cipherMark         the mark, a number 0..65535
//   flags              the decoded flags, a number 0..255
//   patchAddress       the decoded patchAddress, a number 0..65535
//   patchBytes         the decoded patchBytes, hex of 16 bytes
//   storedRegion       what the packed payload stores at the patch region,
//                      hex of 0 to 16 bytes
//   table              the table, hex of 256 bytes
//   otherTrailerBytes  each uninterpreted run of the trailer under its
//                      offset ("0", "10", "64" of the decoded head, "1008",
//                      "1013" of the plain end), hex of its bytes
#pragma once

#include <string>
#include <string_view>

#include "operations/JsonReader.h"
#include "packer/ImageEncoder.h"

namespace rvo::operations {

constexpr std::string_view kManifestFormat = "fwunpack image manifest 1";

// The manifest's fields, types, ranges and derivation rules, as unpack and
// repack --help (and so the manual page) show them.
extern const char kManifestHelp[];

// The manifest of parts (all but the payload) as values, in the order the
// text gives them; and as the text, one field per line.
JsonValue ManifestValues(const ImageParts& parts);
std::string ManifestText(const ImageParts& parts);

// The trailer and stored region of manifest text into parts; the payload is
// left as it is. Every field must be there once, of its type and size, and
// no other field may be: on failure reason names the field and the fault
// and parts is not changed.
bool ParseManifest(std::string_view text, ImageParts* parts, std::string* reason);

// What a table (256 entries, entry v the decoded value of encoded byte v)
// lacks to be a permutation: "not a permutation: it lacks 2
// decoded values (0x53, 0x7a)", the first 16 of them listed; empty for a
// permutation. A byte of such a value has no encoded form.
std::string TableLacks(const uint8_t* table);

// The same for a manifest that is already values (a front end's own
// mapping, turned into the reader's tree): the same rules and words.
bool ReadManifest(const JsonValue& document, ImageParts* parts, std::string* reason);

}  // namespace rvo::operations
