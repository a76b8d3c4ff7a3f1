// The binary form of a module's compiled resources: what talven-rc writes and what the
// windowing engine reads (docs/resources.md describes every byte).
//
// All numbers are little-endian and nothing is aligned, so a reader takes every field
// with the Get helpers below rather than by casting pointers into the blob.
//
//   blob       := header directory data...
//   header     := "TVRS" u16 version u16 count                                (8 bytes)
//   directory  := count x { u16 type u16 id u32 offset u32 size }             (12 bytes each)
//
// offset counts from the first byte of the blob. The entries are sorted by type, then id,
// and no (type, id) pair appears twice.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace talven::res {

inline constexpr char kMagic[4] = {'T', 'V', 'R', 'S'};
inline constexpr uint16_t kFormatVersion = 1;
inline constexpr size_t kHeaderSize = 8;
inline constexpr size_t kDirectoryEntrySize = 12;

enum class Type : uint16_t {
  Dialog = 1,        // one dialog template, id = the dialog's id
  StringBundle = 2,  // sixteen strings: bundle b holds ids (b-1)*16 .. (b-1)*16+15
  HelpTable = 3,     // rows of window id, subtable, extended help panel
  HelpSubtable = 4,  // item size, then items of control id and panel ids
};

// ---- Dialog templates ------------------------------------------------------------------
//
//   template := u16 version(1) u16 codePage u16 dialogId u16 focusId
//               u32 frameFlags u32 style i16 x i16 y i16 width i16 height
//               text title u16 controlCount control...
//   control  := u16 kind u16 id u32 style i16 x i16 y i16 width i16 height text
//   text     := u16 length, then length bytes (code page codePage, no terminating zero)
//
// Positions are the lower-left corner of the window, from the lower-left corner of its
// parent (the desktop for the frame, the dialog for a control); sizes are width by height;
// both in dialog units. focusId 0xFFFF names no initial focus item. A control without an
// id has id 0xFFFF. Mnemonics stay in the texts as a tilde before the letter.

inline constexpr uint16_t kTemplateVersion = 1;
inline constexpr uint16_t kNoId = 0xFFFF;

enum class ControlKind : uint16_t {
  Static = 1,      // text
  GroupBox = 2,    // a frame with a caption around other controls
  EntryField = 3,  // one line of editable text
  PushButton = 4,
  RadioButton = 5,
  CheckBox = 6,
};

// Frame flags of a dialog.
inline constexpr uint32_t kFrameTitleBar = 0x0001;
inline constexpr uint32_t kFrameSysMenu = 0x0002;
inline constexpr uint32_t kFrameDialogBorder = 0x0004;
inline constexpr uint32_t kFrameBorder = 0x0008;
inline constexpr uint32_t kFrameSizeBorder = 0x0010;
inline constexpr uint32_t kFrameMinButton = 0x0020;
inline constexpr uint32_t kFrameMaxButton = 0x0040;

// Window style bits, the same for frames and controls (upper half of the style word).
inline constexpr uint32_t kStyleVisible = 0x80000000u;
inline constexpr uint32_t kStyleDisabled = 0x40000000u;
inline constexpr uint32_t kStyleClipChildren = 0x20000000u;
inline constexpr uint32_t kStyleClipSiblings = 0x10000000u;
inline constexpr uint32_t kStyleSaveBits = 0x08000000u;
// Starts a group: automatic radio buttons are exclusive within one.
inline constexpr uint32_t kStyleGroup = 0x00010000u;
inline constexpr uint32_t kStyleTabStop = 0x00020000u;

// Style bits of one kind of control (lower half of the style word). Left and top
// alignment are the zero values.
// Static texts and group boxes:
inline constexpr uint32_t kTextLeft = 0x0000;
inline constexpr uint32_t kTextCenter = 0x0001;
inline constexpr uint32_t kTextRight = 0x0002;
inline constexpr uint32_t kTextTop = 0x0000;
inline constexpr uint32_t kTextVCenter = 0x0004;
inline constexpr uint32_t kTextBottom = 0x0008;
inline constexpr uint32_t kTextWordBreak = 0x0010;
// Entry fields:
inline constexpr uint32_t kEntryLeft = 0x0000;
inline constexpr uint32_t kEntryCenter = 0x0001;
inline constexpr uint32_t kEntryRight = 0x0002;
inline constexpr uint32_t kEntryAutoScroll = 0x0010;
inline constexpr uint32_t kEntryMargin = 0x0020;
inline constexpr uint32_t kEntryReadOnly = 0x0040;
inline constexpr uint32_t kEntryUnreadable = 0x0080;  // shows stars instead of the text
// Push buttons, radio buttons and check boxes:
inline constexpr uint32_t kButtonDefault = 0x0001;  // a push button pressed by Enter
// A push button that sends a help request instead of a command.
inline constexpr uint32_t kButtonHelp = 0x0002;
// A pointer click does not move the focus to the button.
inline constexpr uint32_t kButtonNoPointerFocus = 0x0004;
// A radio button or check box that sets itself when clicked.
inline constexpr uint32_t kButtonAuto = 0x0008;

// ---- String bundles ------------------------------------------------------------------------
//
//   bundle := u16 codePage, then 16 x { u8 length(text + 1) text u8 0 }

inline constexpr uint32_t kStringsPerBundle = 16;
inline constexpr size_t kMaxStringLength = 254;  // the length byte holds length + 1

inline uint16_t BundleOfString(uint32_t id) {
  return static_cast<uint16_t>(id / 16 + 1);
}

// ---- Help tables -------------------------------------------------------------------------------
//
//   table    := { u16 windowId u32 subtableRef u16 extendedPanel } ... u16 0
//   subtable := u16 itemSize(words per item) { itemSize x u16 } ... u16 0
//
// subtableRef is a resource id in resource-id form: 0xFFFF0000 | subtable id. An item's
// first word is a control id, its second the control's help panel.

inline constexpr size_t kHelpRowSize = 8;
inline constexpr uint32_t kResourceIdForm = 0xFFFF0000u;

// ---- Little-endian access
// ------------------------------------------------------------------------

inline uint16_t Get16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
inline uint32_t Get32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline void Put16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
inline void Put32(std::vector<uint8_t>& out, uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

// A bounds-checked cursor over a byte span: every Take fails (and stays failed) instead
// of reading past the end, so a damaged blob is refused rather than trusted.
class Reader {
 public:
  explicit Reader(std::span<const uint8_t> bytes) : bytes_(bytes) {}
  bool ok() const { return ok_; }
  size_t remaining() const { return ok_ ? bytes_.size() - pos_ : 0; }
  uint16_t Take16() { return Need(2) ? Get16(Advance(2)) : 0; }
  int16_t TakeSigned16() { return static_cast<int16_t>(Take16()); }
  uint32_t Take32() { return Need(4) ? Get32(Advance(4)) : 0; }
  uint8_t Take8() { return Need(1) ? *Advance(1) : 0; }
  std::string TakeBytes(size_t n) {
    if (!Need(n))
      return {};
    const uint8_t* p = Advance(n);
    return std::string(reinterpret_cast<const char*>(p), n);
  }
  std::string TakeText() { return TakeBytes(Take16()); }

 private:
  bool Need(size_t n) {
    if (ok_ && bytes_.size() - pos_ < n)
      ok_ = false;
    return ok_;
  }
  const uint8_t* Advance(size_t n) {
    const uint8_t* p = bytes_.data() + pos_;
    pos_ += n;
    return p;
  }
  std::span<const uint8_t> bytes_;
  size_t pos_ = 0;
  bool ok_ = true;
};

// The data of resource (type, id) in blob, or nothing when the blob has no such resource
// or is not a resource blob at all.
inline std::optional<std::span<const uint8_t>> FindInBlob(std::span<const uint8_t> blob, Type type,
                                                          uint16_t id) {
  if (blob.size() < kHeaderSize || std::memcmp(blob.data(), kMagic, 4) != 0 ||
      Get16(blob.data() + 4) != kFormatVersion) {
    return std::nullopt;
  }
  const size_t count = Get16(blob.data() + 6);
  if (blob.size() < kHeaderSize + count * kDirectoryEntrySize)
    return std::nullopt;
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* e = blob.data() + kHeaderSize + i * kDirectoryEntrySize;
    if (Get16(e) != static_cast<uint16_t>(type) || Get16(e + 2) != id)
      continue;
    const uint32_t offset = Get32(e + 4);
    const uint32_t size = Get32(e + 8);
    if (offset > blob.size() || size > blob.size() - offset)
      return std::nullopt;
    return blob.subspan(offset, size);
  }
  return std::nullopt;
}

}  // namespace talven::res
