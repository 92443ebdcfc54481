// The structure checks of the carver: pure functions over the bytes of one candidate that say
// whether they are, whole and exactly, a document of the type. Each reads only inside the span,
// allocates nothing beyond what the span's own size bounds, and ends in time bounded by it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

// The document types the carver can confirm. A type without a check that can fail is never
// carved: its bytes could be anything.
enum class CarveType : std::uint8_t { None, Zip, Pdf, Jpeg, Png, Cfb };
inline constexpr std::size_t kCarveTypeCount = 6;

// The type a document's name gives it by its extension (report.docx: Zip); None for a type
// without a check, and for the ZIP-based types in a build without an inflater.
CarveType CarveTypeForName(std::string_view documentName);
const char* CarveTypeName(CarveType type);

// Whether `head` (the first bytes of a cluster) begins with the type's signature.
bool StartsLike(CarveType type, std::span<const std::uint8_t> head);

// How many of a candidate's last bytes EndLooksRight needs to see: a cheap test of the end
// marker, made while free space is read, before the candidate is read whole.
std::size_t EndWindow(CarveType type);
// Whether `tail` (the last min(EndWindow, size) bytes of a candidate of `size` bytes) ends as
// a document of the type must.
bool EndLooksRight(CarveType type, std::span<const std::uint8_t> tail, std::uint64_t size);
// Whether a document of the type may be carved in two pieces: its structure locates its parts,
// so that checking it whole proves the join (ZIP, PDF).
bool TwoPieceType(CarveType type);
// How many of a second piece's last bytes SecondPieceEndsRight needs.
std::size_t SecondPieceWindow(CarveType type);
// A cheaper end test, made at every free cluster for the sizes of two-piece types: a ZIP's end
// record without a comment, a PDF's %%EOF with at most an end of line after it.
bool SecondPieceEndsRight(CarveType type, std::span<const std::uint8_t> tail);

// For compound files, whose end carries no marker: whether the header at the start of a
// candidate allows a file of `size` bytes. True for every other type.
bool HeaderAllowsSize(CarveType type, std::span<const std::uint8_t> head, std::uint64_t size);

// The whole checks.
bool CheckZip(std::span<const std::uint8_t> file);
bool CheckPdf(std::span<const std::uint8_t> file);
bool CheckJpeg(std::span<const std::uint8_t> file);
bool CheckPng(std::span<const std::uint8_t> file);
bool CheckCfb(std::span<const std::uint8_t> file);
bool VerifyStructure(CarveType type, std::span<const std::uint8_t> file);

// The position of the ZIP end-of-central-directory record that ends exactly at the end of
// `bytes`, its comment included (the last such one when several would).
std::optional<std::size_t> FindZipEndRecord(std::span<const std::uint8_t> bytes);

// Whether `rest`, what follows a PDF's last "%%EOF", is no more than an end of line. Free
// space after a shorter PDF is mostly zeros, so zeros must not pass for the rest of a longer one.
bool PdfEndsAfterEof(std::string_view rest);

// The compound file header's claim on the file's size: the least and the greatest size its FAT
// can describe. False when the header is not a compound file's.
bool CfbSizeRange(std::span<const std::uint8_t> header, std::uint64_t& least,
                  std::uint64_t& greatest);
