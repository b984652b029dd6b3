#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace platform {
class Bundle;
}

namespace zentokit {

// The maker's 76 suite applications, so that shared kit code can tell which
// one it runs in and draw its emblem. The order is binding: the emblem
// renderer picks the artwork family by position (productivity 0-26, media
// 27-42, system and network 43-75).
enum class ZentoAppIdentity {
    // Productivity
    zentoPalun, fendlo, morsik, plavern, quesdra, tivrane, zentoFivor, zentoDurma, zentoLerno, zentoGasvi,
    zentoTromel, zentoHubra, zentoNelvo, zentoKorsi, zentoYemda, zentoBisra, zentoLumeth, zentoVorda, zentoSelmo,
    zentoTolmar, zentoPemix, zentoCasno, zentoHelvo, zentoQoral, zentoTesvo, zentoGorvi, zentoYulta,
    // Media
    zentoIpsel, zentoVarnu, zentoEbrol, zentoKanvi, zentoMolra, zentoHestu, zentoPilso, zentoNurva, zentoTulko,
    zentoFenra, zentoLodri, zentoAmbel, zentoCrito, zentoBelsu, zentoUvrak, zentoJarno,
    // System and network
    zentoSotri, zentoMerlo, zentoThivo, zentoDravo, zentoAnsik, zentoKolvu, zentoRevno, zentoWisko, zentoBaldu,
    zentoPheso, zentoIdrul, zentoVaska, zentoLubro, zentoKetsa, zentoMevro, zentoSapri, zentoGlevo, zentoBrisu,
    zentoDolva, zentoZirna, zentoQuarn, zentoHulve, zentoTadro, zentoFrelu, zentoNomsa, zentoKevra, zentoPavri,
    zentoCeldo, zentoVisko, zentoYorla, zentoGurdo, zentoLenza, zentoArvun,
};

inline constexpr std::size_t zentoAppIdentityCount = 76;

// Every application in declaration order.
const std::array<ZentoAppIdentity, zentoAppIdentityCount>& allZentoAppIdentities();

// The position in declaration order (0...75).
constexpr std::size_t position(ZentoAppIdentity app) { return static_cast<std::size_t>(app); }

// The case name in lower case ("zentoquarn"); also the application's id.
std::string_view rawValue(ZentoAppIdentity app);
// Exact and case-sensitive: "ZentoQuarn" gives none.
std::optional<ZentoAppIdentity> zentoAppIdentityFromRawValue(std::string_view raw);

// The other name `zentoWisko` went by.
inline constexpr ZentoAppIdentity zentoWiskel = ZentoAppIdentity::zentoWisko;

// Any name an application shows up under (bundle identifier, display or
// bundle name, process name, an old alias) to its case: the last "."-separated
// piece, lower-cased, with only its letters, marks and numbers kept.
std::optional<ZentoAppIdentity> resolveZentoAppIdentity(std::string_view name);

// The application this process belongs to, asked afresh on every call: the
// main bundle's identifier, "CFBundleDisplayName", "CFBundleName", then the
// process name; the first that resolves.
std::optional<ZentoAppIdentity> currentZentoAppIdentity();
// The same lookup over a given bundle and process name.
std::optional<ZentoAppIdentity> currentZentoAppIdentity(const platform::Bundle& bundle, std::string_view processName);

void to_json(nlohmann::json& json, ZentoAppIdentity app);
// Throws nlohmann::json::exception for anything but one of the raw values.
void from_json(const nlohmann::json& json, ZentoAppIdentity& app);

} // namespace zentokit
