#include "formats/Collada.h"

#include "core/CMisc.h"

#include "core/CFileUtil.h"

#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string_view>
#include <unordered_map>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

// The largest expanded list one input may make (floats); a bigger one is a
// broken or hostile file, not a model.
constexpr int64_t kMaxExpandedValues = int64_t(1) << 28;

typedef std::function<XmlFile::Item *(Collada *, XmlFile::Item *, const XmlFile::ElementStart &)> ItemMaker;

template <class T> ItemMaker maker() {
    return [](Collada *owner, XmlFile::Item *parent, const XmlFile::ElementStart &start) -> XmlFile::Item * {
        return new T(owner, parent, &start);
    };
}

// The element names that get a typed item; every other name is a plain
// Collada::ColladaItem.
const std::unordered_map<std::string_view, ItemMaker> &itemMakers() {
    static const auto *makers = new std::unordered_map<std::string_view, ItemMaker>{
        {"author", maker<Collada::AssetItem>()},
        {"authoring_tool", maker<Collada::AssetItem>()},
        {"created", maker<Collada::AssetItem>()},
        {"modified", maker<Collada::AssetItem>()},
        {"up_axis", maker<Collada::UpAxisItem>()},
        {"float_array", maker<Collada::FloatArrayItem>()},
        {"float", maker<Collada::FloatArrayItem>()},
        {"color", maker<Collada::FloatArrayItem>()},
        {"constant_attenuation", maker<Collada::FloatArrayItem>()},
        {"linear_attenuation", maker<Collada::FloatArrayItem>()},
        {"quadratic_attenuation", maker<Collada::FloatArrayItem>()},
        {"falloff_angle", maker<Collada::FloatArrayItem>()},
        {"falloff_exponent", maker<Collada::FloatArrayItem>()},
        {"p", maker<Collada::PItem>()},
        {"vcount", maker<Collada::VcountItem>()},
        {"lookat", maker<Collada::LookAtItem>()},
        {"matrix", maker<Collada::MatrixItem>()},
        {"rotate", maker<Collada::RotateItem>()},
        {"scale", maker<Collada::ScaleItem>()},
        {"translate", maker<Collada::TranslateItem>()},
        {"geometry", maker<Collada::GeometryItem>()},
        {"mesh", maker<Collada::MeshItem>()},
        {"triangles", maker<Collada::TrianglesItem>()},
        {"polylist", maker<Collada::PolylistItem>()},
        {"lines", maker<Collada::LinesItem>()},
        {"node", maker<Collada::NodeItem>()},
        {"scene", maker<Collada::SceneItem>()},
        {"library_visual_scenes", maker<Collada::LibraryVisualSceneItem>()},
        {"library_nodes", maker<Collada::LibraryNodesItem>()},
        {"library_images", maker<Collada::LibraryImagesItem>()},
        {"library_materials", maker<Collada::LibraryMaterialsItem>()},
        {"library_effects", maker<Collada::LibraryEffectsItem>()},
        {"library_lights", maker<Collada::LibraryLightsItem>()},
        {"instance_light", maker<Collada::LightItem>()},
    };
    return *makers;
}

} // namespace

// ---------------------------------------------------------------------------
// Items

Collada::ColladaItem::ColladaItem(Collada *owner, Item *parent, const ElementStart *start)
    : Item(parent, start), _owner(owner) {
    if (_owner != nullptr) _owner->registerItem(this);
}

Collada::ColladaItem::~ColladaItem() {
    if (_owner != nullptr) _owner->unregisterItemOf(this);
}

XmlFile::Item *Collada::ColladaItem::createChild(const ElementStart &start) {
    const auto &makers = itemMakers();
    auto it = makers.find(start.getName());
    Item *child = it == makers.end() ? new ColladaItem(_owner, this, &start) : it->second(_owner, this, start);
    addChild(child);
    return child;
}

void Collada::ColladaItem::removeChild(Item *child) {
    auto it = std::find_if(_children.begin(), _children.end(),
                           [child](const std::unique_ptr<Item> &c) { return c.get() == child; });
    if (it != _children.end()) _children.erase(it);
}

void Collada::ColladaItem::clearContents() {
    _value.clear();
    _children.clear();
}

Collada::GeometryItem *Collada::ColladaItem::findGeometryItem() const {
    for (Item *p = _parent; p != nullptr; p = p->getParent())
        if (auto *geometry = dynamic_cast<GeometryItem *>(p)) return geometry;
    return nullptr;
}

const Collada::FloatList *Collada::ColladaItem::findFloatArray(const Item *item, const char *name) {
    if (item == nullptr) return nullptr;
    return FloatArrayItem::getFloatArray(item->findChild(name));
}

const Collada::FloatList *Collada::ColladaItem::findChildFloatArray(const Item *item, const char *first,
                                                                    const char *second) {
    if (item == nullptr) return nullptr;
    return findFloatArray(item->findChild(first), second);
}

void Collada::AssetItem::setValue(std::string_view text) {
    Item::setValue(text);
    recordAssetValue();
}

void Collada::AssetItem::recordAssetValue() {
    if (_owner != nullptr) _owner->_assets.emplace(_name, _value);
}

void Collada::UpAxisItem::setValue(std::string_view text) {
    Item::setValue(text);
    applyUpAxis();
}

void Collada::UpAxisItem::applyUpAxis() {
    if (_owner == nullptr) return;
    _owner->_upAxis = _value;
    if (_owner->_model != nullptr) _owner->_model->setUpAxis(_value.c_str());
}

// ---------------------------------------------------------------------------
// Number lists

namespace {

// What a token that the quick readers below do not take gives: a plain
// decimal token read without the C library (whatever its locale) and without
// allocating; anything else (a sign '+', hex digits, "nan" or "inf", a number
// too large or too small for a double, junk after the number) through strtod.
float readFloatTokenSlowly(const char *first, const char *last) {
    double value = 0;
    auto [end, error] = std::from_chars(first, last, value);
    if (error != std::errc() || end != last) value = std::strtod(first, nullptr);
    return static_cast<float>(value);
}

// A decimal token read in place; anything else (a sign '+', junk after the
// digits, a number past 64 bits) through strtoll with the result it always
// gave. The list keeps the low 16 bits.
int16_t readShortTokenSlowly(const char *first, const char *last) {
    long long value = 0;
    auto [end, error] = std::from_chars(first, last, value);
    if (error != std::errc() || end != last) value = std::strtoll(first, nullptr, 10);
    return static_cast<int16_t>(static_cast<uint16_t>(static_cast<unsigned long long>(value) & 0xffff));
}

inline bool isDigit(char c) { return static_cast<unsigned char>(c - '0') <= 9; }
inline bool endsToken(char c) { return c == '\0' || Collada::NumberArrayItem::isSpace(c); }

// The powers of ten a double holds exactly.
constexpr double kExactPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                        1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// Reads the token starting at s ("-12.5e-3" and the like: an optional '-',
// digits with an optional point, an optional exponent) and answers where it
// ends. While the digits fit 2^53 and the power of ten is exact, one product
// or quotient of two exact doubles is the correctly rounded double, the one
// from_chars gives; any other token goes to readFloatTokenSlowly.
const char *readFloatToken(const char *s, float &out) {
    const char *first = s;
    const bool negative = *s == '-';
    s += negative;
    uint64_t mantissa = 0;
    int digits = 0;
    int exponent = 0;
    for (; isDigit(*s); ++s, ++digits) mantissa = mantissa * 10 + static_cast<unsigned>(*s - '0');
    if (*s == '.') {
        ++s;
        for (; isDigit(*s); ++s, ++digits, --exponent) mantissa = mantissa * 10 + static_cast<unsigned>(*s - '0');
    }
    bool quick = digits > 0 && digits <= 19;
    if (quick && (*s == 'e' || *s == 'E')) {
        ++s;
        const bool negativeExponent = *s == '-';
        s += negativeExponent || *s == '+';
        int written = 0, power = 0;
        for (; isDigit(*s) && written < 4; ++s, ++written) power = power * 10 + (*s - '0');
        quick = written > 0;
        exponent += negativeExponent ? -power : power;
    }
    if (quick && endsToken(*s) && mantissa <= (uint64_t(1) << 53) && exponent >= -22 && exponent <= 22) {
        double value = static_cast<double>(mantissa);
        value = exponent < 0 ? value / kExactPowersOfTen[-exponent] : value * kExactPowersOfTen[exponent];
        out = static_cast<float>(negative ? -value : value);
        return s;
    }
    while (!endsToken(*s)) ++s;
    out = readFloatTokenSlowly(first, s);
    return s;
}

// Reads the token starting at s when it is an optional '-' and up to 18
// digits; any other token goes to readShortTokenSlowly. Only the low 16 bits
// are kept, so 32 bits are enough to add the digits up.
const char *readShortToken(const char *s, int16_t &out) {
    const char *first = s;
    const bool negative = *s == '-';
    s += negative;
    const char *digits = s;
    uint32_t value = 0;
    for (unsigned digit; (digit = static_cast<unsigned char>(*s) - unsigned('0')) <= 9; ++s) value = value * 10 + digit;
    if (s != digits && s - digits <= 18 && endsToken(*s)) {
        out = static_cast<int16_t>(static_cast<uint16_t>((negative ? 0u - value : value) & 0xffffu));
        return s;
    }
    while (!endsToken(*s)) ++s;
    out = readShortTokenSlowly(first, s);
    return s;
}

// readFloatToken with the end of the readable text, which it does not need.
const char *readFloatTokenBefore(const char *s, const char *, float &out) { return readFloatToken(s, out); }

// readShortToken where the text is known to go on to end: a token of an
// optional '-' and one to seven digits is read eight bytes at a time.
const char *readShortTokenBefore(const char *s, const char *end, int16_t &out) {
    if (end - s < 9) return readShortToken(s, out);
    const bool negative = *s == '-';
    const char *digits = s + negative;
    uint64_t chunk;
    std::memcpy(&chunk, digits, sizeof chunk);
    // A byte is a digit when its high half is 3 and adding 6 keeps it so;
    // a carry can only come from a byte after the first that is not one.
    const uint64_t notDigit = ((chunk & 0xF0F0F0F0F0F0F0F0ull) ^ 0x3030303030303030ull) |
                              (((chunk + 0x0606060606060606ull) & 0xF0F0F0F0F0F0F0F0ull) ^ 0x3030303030303030ull);
    const uint64_t marks =
        (((notDigit & 0x7F7F7F7F7F7F7F7Full) + 0x7F7F7F7F7F7F7F7Full) | notDigit) & 0x8080808080808080ull;
    if (marks == 0) return readShortToken(s, out);
    const int length = __builtin_ctzll(marks) >> 3;
    if (length == 0 || !endsToken(digits[length])) return readShortToken(s, out);
    // The digits moved to the top bytes (leading zeros below), then summed
    // in pairs, fours and eights.
    uint64_t value = chunk << (8 * (8 - length));
    value = ((value & 0x0F0F0F0F0F0F0F0Full) * 2561) >> 8;
    value = ((value & 0x00FF00FF00FF00FFull) * 6553601) >> 16;
    const uint32_t number = static_cast<uint32_t>(((value & 0x0000FFFF0000FFFFull) * 42949672960001ull) >> 32);
    out = static_cast<int16_t>(static_cast<uint16_t>((negative ? 0u - number : number) & 0xffffu));
    return digits + length;
}

inline size_t bitCount16(unsigned x) {
    x = x - ((x >> 1) & 0x5555u);
    x = (x & 0x3333u) + ((x >> 2) & 0x3333u);
    x = (x + (x >> 4)) & 0x0f0fu;
    return (x + (x >> 8)) & 0x1fu;
}

inline unsigned isSpaceBit(unsigned char c) { return (c == ' ') | (c == '\t') | (c == '\n') | (c == '\r'); }

// How many tokens the text of length bytes holds: every non-space character
// after a space (or at the start) begins one. Sixteen characters at a time
// where the processor has the vector instructions for it.
size_t countTokens(const char *s, size_t length) {
    const unsigned char *u = reinterpret_cast<const unsigned char *>(s);
    size_t count = 0;
    size_t i = 0;
    unsigned spaceBefore = 1; // the start counts as a space
#ifdef __SSE2__
    const __m128i blank = _mm_set1_epi8(' '), tab = _mm_set1_epi8('\t'), newline = _mm_set1_epi8('\n'),
                  ret = _mm_set1_epi8('\r');
    for (; i + 16 <= length; i += 16) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i *>(u + i));
        const __m128i space = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(chunk, blank), _mm_cmpeq_epi8(chunk, tab)),
                                           _mm_or_si128(_mm_cmpeq_epi8(chunk, newline), _mm_cmpeq_epi8(chunk, ret)));
        const unsigned spaces = static_cast<unsigned>(_mm_movemask_epi8(space));
        // A token starts where a space (or the last character before the
        // chunk, when a space) comes before a non-space.
        const unsigned starts = ~spaces & ((spaces << 1) | spaceBefore) & 0xffffu;
        count += bitCount16(starts);
        spaceBefore = spaces >> 15;
    }
#endif
    for (; i < length; ++i) {
        const unsigned spaceHere = isSpaceBit(u[i]);
        count += spaceBefore & (spaceHere ^ 1u);
        spaceBefore = spaceHere;
    }
    return count;
}

// Reads every token of the text into out, in one pass after counting them.
template <class List, class Read> void readNumberList(const char *s, List &out, Read read) {
    const size_t length = std::strlen(s);
    const char *end = s + length;
    const size_t count = countTokens(s, length);
    out.clear();
    out.reserve(count);
    for (size_t index = 0; index < count; ++index) {
        while (Collada::NumberArrayItem::isSpace(*s)) ++s;
        typename List::value_type value;
        s = read(s, end, value);
        out.push_back(value);
    }
}

// Reads the tokens of the text of length bytes, each of which ends with a
// space or the text's end (a character that is not part of the number
// syntax), onto the end of out; the first one empties the list and sizes it
// for expected numbers, unless started says the run did that already.
template <class List, class Read>
void appendTokens(const char *s, size_t length, List &out, bool &started, size_t expected, Read read) {
    const char *end = s + length;
    for (;;) {
        while (s < end && Collada::NumberArrayItem::isSpace(*s)) ++s;
        if (s >= end) return;
        if (!started) {
            started = true;
            out.clear();
            out.reserve(expected);
        }
        typename List::value_type value;
        s = read(s, end, value);
        out.push_back(value);
    }
}

} // namespace

void Collada::FloatArrayItem::readList(const char *text, FloatList &out) {
    readNumberList(text, out, readFloatTokenBefore);
}

void Collada::ShortArrayItem::readList(const char *text, ShortList &out) {
    readNumberList(text, out, readShortTokenBefore);
}

void Collada::NumberArrayItem::beginText() {
    _cut.clear();
    _listStarted = false;
}

void Collada::NumberArrayItem::addText(const char *text, size_t length) {
    const char *end = text + length;
    if (!_cut.empty()) {
        // The cut token goes on up to the first space of this piece.
        const char *space = text;
        while (space < end && !isSpace(*space)) ++space;
        _cut.append(text, space);
        if (space == end) return;
        readTokens(_cut.c_str(), _cut.size());
        _cut.clear();
        text = space;
    }
    // Every token before the piece's last space is whole; what follows it
    // may go on in the next piece.
    const char *whole = end;
    while (whole > text && !isSpace(whole[-1])) --whole;
    if (whole > text) readTokens(text, static_cast<size_t>(whole - text));
    _cut.assign(whole, end);
}

void Collada::NumberArrayItem::endText() {
    if (!_cut.empty()) readTokens(_cut.c_str(), _cut.size());
    _cut.clear();
    _cut.shrink_to_fit();
}

size_t Collada::NumberArrayItem::countWithinFile(int64_t count) const {
    if (count <= 0) return 0;
    // A number takes at least two bytes of the file ("1 "), but for the last.
    const int64_t room = (_owner != nullptr ? _owner->getFileSize() : 0) / 2 + 1;
    return static_cast<size_t>(std::min(count, room));
}

size_t Collada::NumberArrayItem::expectedCount() const { return countWithinFile(getAttributeLong("count")); }

size_t Collada::PItem::expectedCount() const {
    if (_parent == nullptr) return 0;
    const std::string &kind = _parent->name();
    int64_t corners = 0;
    if (kind == "triangles" || kind == "lines") {
        corners = static_cast<int64_t>(countWithinFile(_parent->getAttributeLong("count"))) * (kind == "lines" ? 2 : 3);
    } else if (kind == "polylist") {
        for (const auto &child : _parent->getChildren()) {
            auto *sizes = dynamic_cast<const VcountItem *>(child.get());
            if (sizes == nullptr || sizes->getNumbers() == nullptr) continue;
            for (int16_t n : *sizes->getNumbers()) corners += std::max<int16_t>(n, 0);
        }
    }
    int64_t largestOffset = 0;
    for (const auto &child : _parent->getChildren())
        if (child->name() == "input")
            largestOffset = std::max<int64_t>(largestOffset, countWithinFile(child->getAttributeLong("offset")));
    const int64_t perCorner = largestOffset + 1;
    const int64_t most = static_cast<int64_t>(countWithinFile(INT64_MAX));
    return countWithinFile(corners > most / perCorner ? most : corners * perCorner);
}

void Collada::FloatArrayItem::readTokens(const char *text, size_t length) {
    const bool started = _listStarted;
    appendTokens(text, length, _numbers, _listStarted, started ? 0 : expectedCount(), readFloatTokenBefore);
    _hasNumbers = _hasNumbers || _listStarted;
}

void Collada::ShortArrayItem::readTokens(const char *text, size_t length) {
    const bool started = _listStarted;
    appendTokens(text, length, _numbers, _listStarted, started ? 0 : expectedCount(), readShortTokenBefore);
    _hasNumbers = _hasNumbers || _listStarted;
}

const Collada::FloatList *Collada::NumberArrayItem::getFloatArray(const Item *item) {
    auto *array = dynamic_cast<const FloatArrayItem *>(item);
    return array ? array->getNumbers() : nullptr;
}

XmlFile::Item *Collada::LookAtItem::endElement() {
    GLModel *model = _owner ? _owner->_model : nullptr;
    if (model != nullptr && getNumbers() != nullptr) {
        if (auto lookat = model->createLookat(getNumbers())) model->setLookat(std::move(lookat));
    }
    return _parent;
}

// ---------------------------------------------------------------------------
// Geometry

Collada::GeometryItem::GeometryItem(Collada *owner, Item *parent, const ElementStart *start)
    : ColladaItem(owner, parent, start) {
    createGeometry();
}

void Collada::GeometryItem::createGeometry() {
    GLModel *model = _owner ? _owner->_model : nullptr;
    if (model == nullptr || _name != "geometry" || _parent == nullptr || _parent->name() != "library_geometries")
        return;
    _geometry = model->createGeometry();
    _geometry->setAttributes(_attributes);
}

XmlFile::Item *Collada::GeometryItem::endElement() {
    registerGeometry();
    return _parent;
}

void Collada::GeometryItem::registerGeometry() {
    if (_geometry && _owner != nullptr && _owner->_model != nullptr)
        _owner->_model->registerItem(getAttribute("id").c_str(), std::move(_geometry));
    _geometry.reset();
}

XmlFile::Item *Collada::TrianglesItem::endElement() { return buildTriangles() ? _parent : nullptr; }

XmlFile::Item *Collada::PolylistItem::endElement() { return buildPolylist() ? _parent : nullptr; }

XmlFile::Item *Collada::LinesItem::endElement() { return buildLines() ? _parent : nullptr; }

namespace {

struct PrimitiveInput {
    const XmlFile::Item *input;
    const XmlFile::Item *source;
    // The primitive's own input, whose "offset" places this input in the
    // index list (the input itself for one that names a source directly).
    const XmlFile::Item *placed;
    std::string semantic;
    int64_t offset = 0;
    int64_t stride = 0;
    const Collada::FloatList *values = nullptr;
};

enum class Kept { None, Positions, Normals, Texcoords };

Kept keptAs(const std::string &semantic) {
    if (semantic == "VERTEX" || semantic == "POSITION") return Kept::Positions;
    if (semantic == "NORMAL") return Kept::Normals;
    if (semantic == "TEXCOORD") return Kept::Texcoords;
    return Kept::None;
}

} // namespace

bool Collada::ColladaItem::buildPrimitive(PrimitiveKind kind) {
    GeometryItem *geometryItem = findGeometryItem();
    if (geometryItem == nullptr || geometryItem->getGeometry() == nullptr) return true;
    GLModel *model = _owner->_model;
    GLModel::Geometry *geometry = geometryItem->getGeometry();
    std::unique_ptr<GLModel::Primitive> made;
    if (kind == PrimitiveKind::Lines)
        made = model->createLines();
    else
        made = model->createTriangles();
    auto *primitive = static_cast<GLModel::Primitive *>(geometry->addChild(std::move(made)));

    int64_t count = kind == PrimitiveKind::Polylist ? 0 : getAttributeLong("count");
    primitive->setMaterialSymbol(getAttribute("material").c_str());

    std::vector<PrimitiveInput> inputs;
    const ShortList *indices = nullptr;
    const ShortList *sizes = nullptr;
    bool hasSizes = false;
    for (const auto &child : _children) {
        const std::string &name = child->name();
        if (name == "input") {
            const Item *found = _owner->findItemByUrl(child->getAttribute("source").c_str());
            if (found == nullptr) continue;
            if (found->name() == "source") {
                inputs.push_back(PrimitiveInput{child.get(), found, child.get(), {}, 0, 0, nullptr});
                continue;
            }
            std::vector<Item *> inner;
            found->findChildren("input", inner);
            for (const Item *in : inner) {
                std::string source = in->getAttribute("source");
                if (source.empty()) continue;
                const Item *innerSource = _owner->findItemByUrl(source.c_str());
                if (innerSource != nullptr && innerSource->name() == "source")
                    inputs.push_back(PrimitiveInput{in, innerSource, child.get(), {}, 0, 0, nullptr});
            }
        } else if (name == "p") {
            auto *p = dynamic_cast<const PItem *>(child.get());
            indices = p ? p->getNumbers() : nullptr;
        } else if (name == "vcount" && kind == PrimitiveKind::Polylist) {
            auto *v = dynamic_cast<const VcountItem *>(child.get());
            sizes = v ? v->getNumbers() : nullptr;
            hasSizes = true;
            if (sizes != nullptr &&
                std::any_of(sizes->begin(), sizes->end(), [](int16_t n) { return n != 3 && n != 4; }))
                hasSizes = false;
        }
    }
    if (indices == nullptr || inputs.empty() || indices->empty()) return true;
    if (kind == PrimitiveKind::Polylist && (!hasSizes || sizes == nullptr || sizes->empty())) return true;

    const int64_t indexCount = static_cast<int64_t>(indices->size());
    auto refuse = [&]() {
        CMisc::Print("==Collada Error : bad primitive [%s]\n", geometryItem->getId().c_str());
        return true;
    };

    // Everything is checked in 64 bits before a list is made or read.
    int64_t maxOffset = 0;
    for (PrimitiveInput &in : inputs) {
        in.semantic = in.input->getAttribute("semantic");
        in.offset = in.placed->getAttributeLong("offset");
        const Item *accessor = in.source->findChild("accessor");
        in.stride = accessor ? accessor->getAttributeLong("stride") : 0;
        in.values = FloatArrayItem::getFloatArray(in.source->findChild("float_array"));
        if (in.offset < 0 || in.offset >= indexCount || in.stride < 0) return refuse();
        maxOffset = std::max(maxOffset, in.offset);
    }
    const int64_t indexStride = maxOffset + 1;
    if (count < 0 || count > indexCount) return refuse();

    int64_t cornersNeeded = 0;
    if (kind == PrimitiveKind::Polylist) {
        for (int16_t n : *sizes) cornersNeeded += n;
    } else {
        cornersNeeded = (kind == PrimitiveKind::Lines ? 2 : 3) * count;
    }
    if (cornersNeeded * indexStride > indexCount) return refuse();

    // The corner number of each vertex, in expansion order: a polygon of
    // four corners becomes two triangles sharing the diagonal 1-3. Triangle
    // and line lists take their corners in order.
    std::vector<int32_t> polygonCorners;
    if (kind == PrimitiveKind::Polylist) {
        static const int triangle[] = {0, 1, 2};
        static const int quad[] = {0, 1, 3, 1, 2, 3};
        polygonCorners.reserve(sizes->size() * 6);
        int64_t first = 0;
        for (int16_t n : *sizes) {
            const int *order = n == 3 ? triangle : quad;
            for (int i = 0; i < (n == 3 ? 3 : 6); ++i) polygonCorners.push_back(static_cast<int32_t>(first + order[i]));
            first += n;
        }
    }
    const bool inOrder = kind != PrimitiveKind::Polylist;
    const int64_t vertexCount = inOrder ? cornersNeeded : static_cast<int64_t>(polygonCorners.size());
    if (vertexCount == 0) {
        for (const PrimitiveInput &in : inputs) {
            Kept kept = keptAs(in.semantic);
            if (kept == Kept::Positions) {
                std::string sourceId = in.source->getAttribute("id");
                if (geometry->findSource(sourceId.c_str()) == nullptr) {
                    const int64_t size = in.values ? static_cast<int64_t>(in.values->size()) : 0;
                    if (!_owner->takeValues(size, geometryItem->getId().c_str())) return false;
                    geometry->addSource(sourceId.c_str(), in.values ? *in.values : FloatList());
                }
                primitive->setSourceId(sourceId.c_str());
                primitive->setPositions(FloatList());
            } else if (kept == Kept::Normals) {
                primitive->setNormals(FloatList());
            } else if (kept == Kept::Texcoords) {
                primitive->setTexcoords(FloatList());
            }
        }
        return true;
    }
    const int16_t *indexList = indices->data();
    // The place of vertex v's entry in the index list, before the offset.
    auto entryOf = [&](int64_t v) {
        return (inOrder ? v : static_cast<int64_t>(polygonCorners[static_cast<size_t>(v)])) * indexStride;
    };

    // The lowest and highest index each offset's column reaches; inputs of
    // one offset share the walk.
    std::vector<std::pair<int64_t, int64_t>> reach(static_cast<size_t>(indexStride), {INT64_MAX, INT64_MIN});
    for (const PrimitiveInput &in : inputs) {
        auto &[low, high] = reach[static_cast<size_t>(in.offset)];
        if (low <= high) continue;
        for (int64_t v = 0; v < vertexCount; ++v) {
            const int64_t index = indexList[entryOf(v) + in.offset];
            low = std::min(low, index);
            high = std::max(high, index);
        }
    }
    int64_t needed = 0;
    std::vector<std::string> newSources;
    for (const PrimitiveInput &in : inputs) {
        const int64_t available = in.values ? static_cast<int64_t>(in.values->size()) : 0;
        if (in.stride > available || in.stride * vertexCount > kMaxExpandedValues) return refuse();
        const auto &[low, high] = reach[static_cast<size_t>(in.offset)];
        if (low < 0 || (high + 1) * in.stride > available) return refuse();
        needed += in.stride * vertexCount;
        if (keptAs(in.semantic) == Kept::Positions) {
            std::string sourceId = in.source->getAttribute("id");
            if (geometry->findSource(sourceId.c_str()) == nullptr &&
                std::find(newSources.begin(), newSources.end(), sourceId) == newSources.end()) {
                needed += available;
                newSources.push_back(sourceId);
            }
        }
    }
    // What the whole document may hold is checked before anything is made.
    if (!_owner->takeValues(needed, geometryItem->getId().c_str())) return false;

    for (const PrimitiveInput &in : inputs) {
        const size_t stride = static_cast<size_t>(in.stride);
        const size_t size = stride * static_cast<size_t>(vertexCount);
        model->addDataSize(static_cast<uint64_t>(size * 4));
        const Kept kept = keptAs(in.semantic);
        // A list nobody keeps is not made.
        if (kept == Kept::None) continue;
        // Sized at once and written through a pointer: clearing the list
        // first costs far less than a size check for every value.
        FloatList out(size);
        if (stride >= 1) {
            const float *values = in.values->data();
            float *to = out.data();
            const int64_t offset = in.offset;
            auto copy = [&](auto entry) {
                for (int64_t v = 0; v < vertexCount; ++v) {
                    const float *from = values + static_cast<size_t>(indexList[entry(v) + offset]) * stride;
                    if (stride == 3) {
                        to[0] = from[0];
                        to[1] = from[1];
                        to[2] = from[2];
                    } else if (stride == 2) {
                        to[0] = from[0];
                        to[1] = from[1];
                    } else {
                        for (size_t i = 0; i < stride; ++i) to[i] = from[i];
                    }
                    to += stride;
                }
            };
            if (inOrder)
                copy([indexStride](int64_t v) { return v * indexStride; });
            else
                copy([&polygonCorners, indexStride](int64_t v) {
                    return static_cast<int64_t>(polygonCorners[static_cast<size_t>(v)]) * indexStride;
                });
        }
        if (kept == Kept::Texcoords && !out.empty()) {
            // The second coordinate of every vertex is negated.
            if (stride == 2) {
                for (size_t i = 1; i < out.size(); i += 2) out[i] = -out[i];
            } else {
                for (size_t w = 0; w < out.size(); w += stride)
                    swapFloatArrayTexcoord(out, w, static_cast<int>(stride));
            }
        }
        if (kept == Kept::Positions) {
            std::string sourceId = in.source->getAttribute("id");
            if (geometry->findSource(sourceId.c_str()) == nullptr)
                geometry->addSource(sourceId.c_str(), in.values ? *in.values : FloatList());
            primitive->setSourceId(sourceId.c_str());
            primitive->setPositions(std::move(out));
        } else if (kept == Kept::Normals) {
            primitive->setNormals(std::move(out));
        } else {
            primitive->setTexcoords(std::move(out), stride);
        }
    }
    return true;
}

void Collada::swapFloatArrayTexcoord(FloatList &list, size_t index, int stride) {
    if (list.empty()) return;
    if (stride != 2) CMisc::Print("Collada::swapFloatArrayTexcoord stride=%d\n", stride);
    // Every t is negated, whatever follows it: a picture stands the same way
    // up at every stride. A list of one number a vertex has no t.
    if (stride >= 2 && index + 1 < list.size()) list[index + 1] = -list[index + 1];
}
