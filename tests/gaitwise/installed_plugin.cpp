/*
 * Seeds the plug-in's patch sites in the simulated host and loads a private copy of gaitwise.asi
 * from a temporary folder. seedHost covers code bytes, exits, page protection and the blend
 * progress float; it does not set up the objects the hooks read. An InstalledPlugin then owns the
 * folder, its files and the loaded library until it is destroyed. The byte helpers turn floats and
 * addresses into the form in which they lie in host code.
 */
#include "installed_plugin.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace gaitwise_test {

namespace {

constexpr const char* kPluginFile = "gaitwise.asi";
constexpr const char* kSettingsFile = "Gaitwise.ini";

// Consecutive values make each byte of a site distinct: 18 bytes from 0xB0 run up to 0xC1.
Bytes filler(std::uint8_t first, std::size_t count) {
    Bytes bytes;
    for (std::size_t i = 0; i < count; ++i) bytes.push_back(static_cast<std::uint8_t>(first + i));
    return bytes;
}

}  // namespace

// memcpy reads the bit pattern without breaking the aliasing rules; 1.0f gives 0x3F800000.
std::uint32_t floatBits(float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// Lowest byte first, as x86 stores a word: 0x858C2C becomes 2C 8C 85 00.
Bytes wordBytes(std::uint32_t value) {
    return {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
            static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
}

Bytes floatBytes(float value) { return wordBytes(floatBits(value)); }

// The operand's entry holds the address of the blend progress float; seedHost writes the float
// itself.
const std::vector<SeededSite>& seededSites() {
    static const std::vector<SeededSite> sites = {
        {kWalkHookSite, filler(0xA0, 5)},
        {kWalkSpeedConstant, floatBytes(1.0f)},
        {kSprintHookSite, filler(0xB0, 18)},
        {kBlendSpeedConstants[0], floatBytes(4.0f)},
        {kBlendSpeedConstants[1], floatBytes(4.0f)},
        {kBlendSpeedConstants[2], floatBytes(4.0f)},
        {kBlendSpeedConstants[3], floatBytes(-4.0f)},
        {kBlendSpeedConstants[4], floatBytes(2.0f)},
        {kBlendSpeedConstants[5], floatBytes(2.0f)},
        {kBlendSpeedConstants[6], floatBytes(-2.0f)},
        {kBlendProgressOperand, wordBytes(kHostBlendProgress)},
    };
    return sites;
}

void seedHost() {
    for (const SeededSite& site : seededSites()) sim::writeBytes(site.address, site.bytes);
    sim::poke(kHostBlendProgress, 0.07f);
    for (const std::uintptr_t exit :
         {kBehindWalkCall, kMoveAmountKept, kMoveAmountLowered, kBehindSprintRange}) {
        sim::placeExit(exit);
    }
    // From the lowest blend speed constant to the end of the highest, 0x60B2E4 plus 4 bytes; the
    // sprint hook site lies between them. Protection follows the writes, which it would otherwise
    // block.
    sim::setProtection(0x60AD40, 0x60B2E8 - 0x60AD40, PAGE_EXECUTE_READ);
    // Spans 0xC0 bytes, from the walk hook through the 4-byte operand, with the walk speed
    // constant in between.
    sim::setProtection(kWalkHookSite, kBlendProgressOperand + 4 - kWalkHookSite, PAGE_EXECUTE_READ);
}

InstalledPlugin::InstalledPlugin(const std::optional<std::string>& settings)
    : folder_(sim::makeTemporaryFolder()) {
    const std::string plugin = folder_ + kPluginFile;
    if (!CopyFileA(sim::pluginPath("gaitwise").c_str(), plugin.c_str(), FALSE)) {
        throw std::runtime_error("cannot copy gaitwise.asi");
    }
    // Must precede the load, so that the settings are in place when the plug-in starts.
    if (settings) sim::writeFile(folder_ + kSettingsFile, *settings);
    library_ = std::make_unique<sim::PluginLibrary>(plugin);
}

// Unloading comes first, since a loaded module's file cannot be deleted, and the folder goes last,
// once it is empty. Deleting an absent settings file just fails and is ignored.
InstalledPlugin::~InstalledPlugin() {
    library_.reset();
    DeleteFileA((folder_ + kSettingsFile).c_str());
    DeleteFileA((folder_ + kPluginFile).c_str());
    RemoveDirectoryA(folder_.c_str());
}

// The handle is the image base; the range is half open, so the address at base plus SizeOfImage is
// outside.
bool InstalledPlugin::contains(std::uintptr_t address) const {
    const auto base = reinterpret_cast<std::uintptr_t>(library_->handle());
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(base + dos->e_lfanew);
    return address >= base && address < base + nt->OptionalHeader.SizeOfImage;
}

std::string sampleSettings() {
    std::ifstream in(sim::binaryFolder() + kSettingsFile, std::ios::binary);
    if (!in) throw std::runtime_error("the sample Gaitwise.ini is not beside the plug-in");
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace gaitwise_test
