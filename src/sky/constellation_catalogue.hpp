// The constellation catalogue: the 32 focusable constellations by slot, with
// their double-tap tags and the names of their scene bindings in the sky view
// controller. Every table here is in slot order (slot 0 Sagittarius,
// slot 1 Scorpius, ...); the sky view, the search, the resets and the scene
// generator all read them, so a slot means the same constellation everywhere.
//
// Bindings that follow the <stem><k+1> rule (info<n>, p<n>, mp<n>, b<n>,
// c<n>, I<n>, m<n>, BackI<n>) are the sky view controller's slot families
// (CameraLerp::kBackButtons ...), with slot 0's own names.
#pragma once

#include <array>
#include <string_view>

namespace asterism {

inline constexpr int kSlotCount = 32;
// Slots 0..9 have a label, a second focus operation and an auto-rotation
// object; slots 10..31 have a second tag.
inline constexpr int kLabelledSlots = 10;
inline constexpr int kFirstTagBSlot = 10;

// The names shown for a slot come from the constellation texts, the texts a
// search accepts from the search's own table (search/dropdown_filter.hpp).
struct ConstellationSlot {
    const char* tagA;     // double-tap tag of the first group (every slot)
    const char* tagB;     // second group (slots 10..31), nullptr for none
    const char* label;    // CameraLerp field of the sky label (slots 0..9)
    const char* cameraA;  // focus camera field for tag A, nullptr for none
    const char* animA;    // animation component field for tag A
    const char* cameraB;  // the same for tag B
    const char* animB;
    const char* reset;  // AutoRotate operation restoring the model's orientation
};

// Tags are exact and case-sensitive. For nine slots tag A names another
// constellation than tag B (slot 12 "lacerta", 14 "Aries", 23 "pisces", ...);
// such a tag still selects the slot's number with the tag A column's camera
// and animation, which are none for most of them.
inline constexpr std::array<ConstellationSlot, kSlotCount> kConstellationSlots{{
    {"sagi", nullptr, "sagitext", "sagiCam", "sagiAnimator", nullptr, nullptr, "sagiRotation"},        // Sagittarius
    {"scor", nullptr, "scort", "scorMainCam", "scorAnimator", nullptr, nullptr, "scorRotation"},       // Scorpius
    {"ursa", nullptr, "ursat", "ursaMCam", "ursaAnim", nullptr, nullptr, "ursaRotation"},              // Ursa
    {"leo", nullptr, "leot", "leoMCam", "leoAnim", nullptr, nullptr, "leoRotation"},                   // Leo
    {"taurs", nullptr, "taurust", "taursMCam", "taursAnim", nullptr, nullptr, "taurusRotation"},       // Taurus
    {"cassi", nullptr, "cassit", "cassopiaMCam", "cassaopiaAnim", nullptr, nullptr, "CassiRotation"},  // Cassiopeia
    {"libra", nullptr, "librat", "libraMCam", "libraAnim", nullptr, nullptr, "LibraRotation"},         // Libra
    {"orion", nullptr, "oriont", "orionMCam", "orionAnim", nullptr, nullptr, "orionRotation"},         // Orion
    {"cygnus", nullptr, "cygnt", "cygunsMcam", "cygunsAnimator", nullptr, nullptr, "CygnusRotation"},  // Cygnus
    {"corona", nullptr, "corot", "CoronaMCam", "coronaAnimator", nullptr, nullptr, "CoronaRotation"},  // Corona
    {"hydra", "hydra2", nullptr, "hydraCam", "hydraAnim", "hydraCam", "hydraAnim", "HydraRotation"},   // Hydra
    {"lynx", "lynx2", nullptr, "lynxCam", "lynxAnim", "lynxCam", "lynxAnim", "LynxRotation"},          // Lynx
    {"lacerta", "draco2", nullptr, nullptr, nullptr, "DracoCam", "DracoAinm", "Draco"},                // Draco
    {"camelopardalis", "camelopardalis2", nullptr, "camelopardalisCam", "camelopardalisAnim", "camelopardalisCam",
     "camelopardalisAnim", "camelopardaliRotation"},                                                            // Camelopardalis
    {"Aries", "pyxis2", nullptr, nullptr, nullptr, "pyxisCam", "pyxisAnim", "Pyix"},                            // Pyxis
    {"cepheus", "cepheus2", nullptr, "cephesCam", "cephesAnim", "cephesCam", "cephesAnim", "CepheusRotation"},  // Cepheus
    {"sculptor", "sculptor2", nullptr, "sculptorCam", "sculptorAnim", "sculptorCam", "sculptorAnim",
     "SculptorRotation"},                                                                             // Sculptor
    {"lepus", "lepus2", nullptr, "lepusCam", "lepusAnim", "lepusCam", "lepusAnim", "LepusRotation"},  // Lepus
    {"hecules", "hecules2", nullptr, "herculesCam", "herculesAnim", "herculesCam", "herculesAnim",
     "HerculesRotation"},  // Hercules
    {"persecus", "persecus2", nullptr, "persecusCam", "persecusAnim", "persecusCam", "persecusAnim",
     "PersecusRotation"},  // Perseus
    {"andromeda", "andromeda2", nullptr, "andromedaCam", "andromedaAnim", "andromedaCam", "andromedaAnim",
     "AndromedaRotation"},                                                                                          // Andromeda
    {"Columba", "Columba2", nullptr, "columbaCam", "columbaAnim", "columbaCam", "columbaAnim", "ColumbaRotation"},  // Columba
    {"vigro", "vigro2", nullptr, "vigroCam", "vigroAnim", "vigroCam", "vigroAnim", "VigroRotation"},                // Virgo
    {"pisces", "bootes2", nullptr, "piscesCam", nullptr, "BootesCam", "BootesAinm", "Bootes"},                      // Bootes
    {"aquarius", "monoceros2", nullptr, nullptr, nullptr, "MonocerosCam", "MonocerosAinm", "Monocerus"},            // Monoceros
    {"gemini", "gemini2", nullptr, "geminiCam", "geminiAnim", "geminiCam", "geminiAnim", "GeminiRotation"},         // Gemini
    {"canes", "crater2", nullptr, nullptr, nullptr, "CraterCam", "CraterAnim", "Crater"},                           // Crater
    {"pegasus", "auriga2", nullptr, nullptr, nullptr, "auigaCam", "auigaAnim", "Auriga"},                           // Auriga
    {"capriconus", "cancer2", nullptr, nullptr, nullptr, "CancerCam", "CancerAnim", "Cancer"},                      // Cancer
    {"horologium", "ophichus2", nullptr, nullptr, nullptr, "ophichusCam", "ophichusAnim", "Ophichus"},              // Ophiuchus
    {"crux", "crux2", nullptr, "CruxCam", "CruxAnim", "CruxCam", "CruxAnim", "Crux"},                               // Crux
    {"pictor", "ara2", nullptr, "pictorCam", nullptr, "araCam", "araAnim", "Ara"},                                  // Ara
}};

// The second focus operations and the auto-rotation operations with their
// objects, slots 0..9 in slot order.
inline constexpr std::array<const char*, kLabelledSlots> kSecondFocusOps{
    "SagiButoonFun",  "scorButtonFun",  "UrsaButtonFun",  "LeoButtonFun",    "TaursButtonFun",
    "CassiButtonFun", "LibraButtonFun", "OrionButtonFun", "CygunsButtonFun", "CronaButtonFun"};
inline constexpr std::array<const char*, kLabelledSlots> kAutoRotationOps{
    "AutoRotationSagi",     "AutoRotationScor",  "AutoRotationUrsa",  "AutoRotationLeo",    "AutoRotationTaurus",
    "AutoRotationCassopia", "AutoRotationLibra", "AutoRotationOrion", "AutoRotationCygnus", "AutoRotationCorona"};
inline constexpr std::array<const char*, kLabelledSlots> kAutoRotationObjects{
    "rotateSagi",      "rotateScor",  "rotateUrsa",  "rotateLeo",    "rotateTaurus",
    "rotateCassaopia", "rotateLibra", "rotateOrion", "rotatecygnus", "rotateCorona"};

// Per-slot log lines of the focus loop (CameraLerp::focus): one loop
// line per sky object, then one closing line. Mind the double blank in
// "m in  orona loop" and the trailing blanks of "m in " and "m in cassi ".
struct FocusMessages {
    const char* loop;
    const char* closing;
};
// Double tap (both tag groups) and C1, c2..c32, by slot.
inline constexpr std::array<FocusMessages, kSlotCount> kFocusMessages = [] {
    std::array<FocusMessages, kSlotCount> m{};
    constexpr std::array<FocusMessages, kLabelledSlots> first{{
        {"m in sagi loop", "m in scor"},
        {"m in scor loop", "m in scor"},
        {"m in ursa loop", "m in ursa"},
        {"m in leo loop", "m in leo"},
        {"m in taurus loop", "m in taurus"},
        {"m in cassi loop", "m in "},
        {"m in libra loop", "m in libra"},
        {"m in orion loop", "m in orion"},
        {"m in cygnus loop", "m in cygnus"},
        {"m in  orona loop", "m in corona"},
    }};
    for (int k = 0; k < kLabelledSlots; ++k) m[std::size_t(k)] = first[std::size_t(k)];
    m[10] = {"m in hydra loop", "m in hydra"};
    m[11] = {"m in lynx loop", "m in lynx"};
    m[12] = {"m in lacerta loop", "m in lacerta"};
    m[13] = {"m in lacerta loop", "m in lacerta"};
    for (int k = 14; k < kSlotCount; ++k) m[std::size_t(k)] = {"m in Aries loop", "m in lacerta"};
    return m;
}();
// The second focus operations, slots 0..9.
inline constexpr std::array<FocusMessages, kLabelledSlots> kSecondFocusMessages{{
    {"m in sagi loop", "m in sagi"},
    {"m in sagi loop", "m in sagi"},
    {"m in ursa loop", "m in ursa"},
    {"m in leo loop", "m in leo"},
    {"m in taurus loop", "m in taurus"},
    {"m in cassi loop", "m in cassi "},
    {"m in libra loop", "m in libra"},
    {"m in orion loop", "m in orion"},
    {"m in cygnus loop", "m in cygnus"},
    {"m in  orona loop", "m in corona"},
}};

// Index of `name` in `names`, -1 when absent (or for a null name). For
// compile-time tables built from the field names above.
template <std::size_t N>
constexpr int indexOf(const std::array<const char*, N>& names, const char* name) {
    if (!name) return -1;
    for (std::size_t i = 0; i < N; ++i)
        if (std::string_view(names[i]) == std::string_view(name)) return int(i);
    return -1;
}

}  // namespace asterism
