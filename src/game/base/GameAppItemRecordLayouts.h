// Where each field of the saved records lies: the layout file's header, each
// family's section head and its items. Offsets count from the record's first
// byte; every number is 32-bit big-endian (GameAppItemRecord.h). The heads
// and fields every family shares (section head, item list, item head, model
// item) are in GameAppItemRecord.h.
#pragma once

#include "game/base/GameAppItemRecord.h"

namespace GameAppItemRecord {

// ---- the layout file ----

// The header of a layout file: 232 bytes in the current form, 116 in the
// older one (read only; the same first five words). Each section's place is
// a pair of words, offset then size.
namespace LayoutHeader {
constexpr Tag kMagic = makeTag("Rlwy");
constexpr Word kTotalLength{4}; // the whole file
constexpr Word kHeaderSize{8};  // 232 or 116
constexpr Word kFormat{12};
constexpr Word kVersion{16};
// The current header only:
constexpr Word kRevision{20};
constexpr Word kSectionA{24}; // offset and size of a section always empty
constexpr Word kNight{32};
constexpr Real kLight{36}; // five reals: the main light's parameters 0 to 4
constexpr int kLightCount = 5;
// The sections' pairs: tracks, trains, structures, bridge, blocks, textures,
// switches, section B (always empty), characters, VTF terrain, water.
constexpr int kSectionCount = 11;
constexpr Word kSection(int pair) { return Word{96 + 8 * pair}; }
constexpr int kSectionBPair = 7;
} // namespace LayoutHeader

// The older header's sections' pairs: tracks, trains, structures, bridge,
// blocks, textures, switches, terrain, characters.
namespace OlderLayoutHeader {
constexpr int kSectionCount = 9;
constexpr Word kSection(int pair) { return Word{20 + 8 * pair}; }
} // namespace OlderLayoutHeader

// ---- item sections ----

// "Blck": an item list (40-byte head) of "blck" items.
namespace BlockSection {
constexpr Tag kTag = makeTag("Blck");
} // namespace BlockSection
namespace BlockItem {
constexpr Tag kTag = makeTag("blck");
constexpr Real kMass{8};
constexpr Pose kPose{12};
constexpr Word kShapeType{44};
constexpr Word kKind{48};
} // namespace BlockItem

// "Strc": an item list (40-byte head) of "strc" model items.
namespace StructureSection {
constexpr Tag kTag = makeTag("Strc");
} // namespace StructureSection
namespace StructureItem {
constexpr Tag kTag = makeTag("strc");
constexpr Word kType{68};
constexpr Word kTransparent{72}; // 1 or 0
} // namespace StructureItem

// "Char": an item list (40-byte head) of "char" model items; the section
// keeps each figure's team, role and place in its team in the item's spare
// words.
namespace CharacterSection {
constexpr Tag kTag = makeTag("Char");
} // namespace CharacterSection
namespace CharacterItem {
constexpr Tag kTag = makeTag("char");
constexpr Word kTeam{68};
constexpr Word kRole{72};
constexpr Word kPlace{76};
} // namespace CharacterItem

// "Swch": an item list (88-byte head) of "swch" items.
namespace SwitchSection {
constexpr Tag kTag = makeTag("Swch");
} // namespace SwitchSection
namespace SwitchItem {
constexpr Tag kTag = makeTag("swch");
constexpr Pose kPose{8};
constexpr Word kSwitchType{40};
constexpr Word kBranchPositions{44}; // four words, one a side
// Eight words each, two a side: the index of the piece of each branch among
// the written pieces and the end of it at the switch (-1: none).
constexpr Word kBranchTracks{60};
constexpr Word kBranchEnds{92};
} // namespace SwitchItem

// "Tran": an item list (52-byte head) of "tran" model items, then a list of
// link pairs: for each car the index of the car coupled at either end (-1:
// none).
namespace TrainSection {
constexpr Tag kTag = makeTag("Tran");
constexpr Word kLinksOffset{24};
constexpr Word kLinksBytes{28};
constexpr Word kLinkCount{32};
} // namespace TrainSection
namespace TrainItem {
constexpr Tag kTag = makeTag("tran");
constexpr Word kTrainType{68};
constexpr Word kTrackIndex{72}; // among the written pieces; -1: none
constexpr Real kTrackTime{76};
constexpr Word kTextureOffset{80};
constexpr Word kTextureLength{84};
constexpr Real kCarLength{88};
} // namespace TrainItem
// A pair of words: one per end of a car, or of a track piece.
namespace LinkPair {
constexpr int kSize = 8;
constexpr Word kFirst{0};
constexpr Word kSecond{4};
} // namespace LinkPair

// ---- the track section ----

// "Trck" (52-byte head): the pieces' items one after another, then a link
// pair for each piece (the indexes of its neighbours at its two ends,
// 0xFFFFFFFF: none).
namespace TrackSection {
constexpr Tag kTag = makeTag("Trck");
constexpr Word kPieceCount{12};
constexpr Word kItemOffset{16};
constexpr Word kItemBytes{20};
constexpr Word kLinkCount{24};
constexpr Word kLinkOffset{28};
constexpr Word kLinkBytes{32};
} // namespace TrackSection

// A track piece's 268-byte item: a common head and then its path, by form.
namespace TrackItem {
constexpr Word kVersion{0};
constexpr Word kForm{4}; // the tag of the path's form
constexpr Pose kPose{8};
constexpr Word kPieceKind{40};
constexpr Word kBridgeKind{44};
constexpr Word kTunnelKind{48};
constexpr Word kTrussBridgeKind{52};
// A line: its two ends.
constexpr Vector kLineStart{116};
constexpr Vector kLineEnd{128};
// An arc: its centre and the frame it starts from, its turn and size.
constexpr Vector kArcCentre{116};
constexpr Vector kArcStart{128};
constexpr Vector kArcTangent{140};
constexpr Vector kArcNormal{152};
constexpr Vector kArcBinormal{164};
constexpr Vector kArcAxis{176};
constexpr Real kArcRadius{188};
constexpr Real kArcSweep{192};
constexpr Real kArcDepth{196};
constexpr Real kArcHeight{200};
// A Bézier path: its four control points.
constexpr Vector kControlPoints{104};
// A spline: the number of its points, then the points.
constexpr Word kSplinePointCount{104};
constexpr Vector kSplinePoints{108};
// Where an older item's parts go when it is converted (below).
constexpr Span kOldFormAndPose{4, 36};
constexpr Span kOldPoints{104, 36};
constexpr Span kOldRadiusSweepDepth{188, 12};
constexpr Span kOldHeight{200, 4};
} // namespace TrackItem

// The older 84-byte item of a track piece, converted on reading: its form,
// pose, three points and arc numbers (the depth is also the height).
namespace OldTrackItem {
constexpr Span kFormAndPose{0, 36};
constexpr Span kPoints{36, 36};
constexpr Span kRadiusSweepDepth{72, 12};
constexpr Span kHeight{80, 4};
} // namespace OldTrackItem

// ---- the one-record sections ----

// "Brdg": a head of 44 bytes and nothing else.
namespace BridgeSection {
constexpr Tag kTag = makeTag("Brdg");
constexpr Word kBridgeType{12};
constexpr Word kDataEnd{20}; // the section's length again
} // namespace BridgeSection

// "Txtr" and "Watr" (40-byte head): entries of a 28-byte head and a name.
namespace TextureSection {
constexpr Word kEntryCount{12};
constexpr Word kFirstEntry{16};
constexpr Word kEntryBytes{20};
} // namespace TextureSection
namespace TextureEntry {
constexpr Word kCategory{0};
constexpr Word kNameOffset{4}; // from the entry's first byte
constexpr Word kNameLength{8};
} // namespace TextureEntry

// Where a terrain item keeps its place and grid: pose, size, columns, rows
// and texture scale (two reals).
struct GridFields {
    Pose pose;
    Vector size;
    Word columns;
    Word rows;
    Real textureScale;
};
// Reads them into a parsed item's fields of the same names.
template <class Parsed> void getGrid(const Reader &record, const GridFields &fields, Parsed &out) {
    out.position = record.getVector(fields.pose.position());
    out.rotation = record.getRotation(fields.pose.rotation());
    out.scale = record.getFloat(fields.pose.scale());
    out.size = record.getVector(fields.size);
    out.columns = record.getInt(fields.columns);
    out.rows = record.getInt(fields.rows);
    out.textureScale = GLKVector2Make(record.getFloat(fields.textureScale[0]), record.getFloat(fields.textureScale[1]));
}

// "Trrn" (older layouts; 88-byte head): an item list of "trrn" items and the
// terrain preset.
namespace TerrainSection {
constexpr Tag kTag = makeTag("Trrn");
constexpr Word kPresetIndex{24};
} // namespace TerrainSection
namespace TerrainItem {
constexpr Tag kTag = makeTag("trrn");
constexpr Pose kPose{8};
constexpr Word kMode{40};
constexpr Vector kSize{44};
constexpr Word kColumns{56};
constexpr Word kRows{60};
constexpr Vector kCorner{64};
constexpr Real kTextureScale{76}; // two reals
constexpr GridFields kGrid{kPose, kSize, kColumns, kRows, kTextureScale};
// The vertices' and the normals' blocks: three reals a grid point each.
constexpr Word kVerticesOffset{84};
constexpr Word kVerticesSize{88};
constexpr Word kVerticesCount{92};
constexpr Word kNormalsOffset{96};
constexpr Word kNormalsSize{100};
constexpr Word kNormalsCount{104};
} // namespace TerrainItem

// "VTrn" (88-byte head): an item list of at most one "vtrn" item.
namespace VTFTerrainSection {
constexpr Tag kTag = makeTag("VTrn");
} // namespace VTFTerrainSection
namespace VTFTerrainItem {
constexpr Tag kTag = makeTag("vtrn");
constexpr Pose kPose{8};
constexpr Vector kSize{40};
constexpr Word kColumns{52};
constexpr Word kRows{56};
constexpr Vector kPlaneCentre{60};
constexpr Real kTextureScale{72}; // two reals
constexpr GridFields kGrid{kPose, kSize, kColumns, kRows, kTextureScale};
constexpr Word kImageOffset{80};
constexpr Word kImageSize{84};
constexpr Word kNamesOffset{88};
constexpr Word kNamesSize{92};
constexpr Word kLayerPreset{96}; // the preset's number from 1; 0: the names hold
} // namespace VTFTerrainItem

} // namespace GameAppItemRecord
