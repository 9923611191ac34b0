/*
 * Decides from the document options whether a file may be written under its conformance profile,
 * and supplies the names, versions, yes/no facts and output intent dictionary that follow from the
 * profile. check_pdf_profile_contract works through its rules in a fixed order and returns the
 * first failure, so that order settles which message a caller sees when several rules are broken.
 * The helpers before it check the ICC profile, the device colours and the XML text, and build
 * their errors through profile_contract_violation. Nothing is remembered between calls.
 */
#include "pdf/pdf_profile.h"

#include "core/text.h"
#include "core/utf8.h"
#include "icc/icc_profile.h"
#include "pdf/pdf_tokens.h"

namespace quirewell::pdf {
namespace {

// Entries stand in the order of the PdfProfile enumerators, because pdf_profile_name uses the
// enumerator's value as the index. A new profile needs its name at the same position here and a
// higher kPdfProfileCount.
constexpr std::string_view kProfileNames[kPdfProfileCount] = {
    "none",   "pdfa1a", "pdfa1b", "pdfa2a", "pdfa2b", "pdfa2u", "pdfa3a",  "pdfa3b",  "pdfa3u", "pdfa4",
    "pdfa4e", "pdfa4f", "pdfx4",  "pdfua1", "pdfua2", "pdfvt1", "wtpdf1r", "wtpdf1a", "tagged",
};

core::Error violation(PdfProfile profile, std::string_view reason) { return profile_contract_violation(profile, reason); }

// The ICC profile of an output intent must parse and declare as many components as the option says.
core::Result<void> check_output_intent_icc(PdfProfile profile, const OutputIntent& intent) {
    // The profile is parsed before the counts are compared, since the real component count is
    // known only from the parsed data. An intent that says 4 over an RGB profile parses and then
    // fails on the count.
    auto info = icc::parse_icc_profile(intent.icc);
    if (!info.ok()) return violation(profile, "ICC_PROFILE_INVALID: " + info.error().message);
    if (info.value().components != intent.components) {
        return violation(profile, "output_intent components do not match the ICC color space");
    }
    return {};
}

// PDF/X allows device colours only in the output intent's own space: the page colours the writer produces
// (DeviceCMYK with color_space "cmyk", DeviceRGB otherwise) must be those of the intent, or the file would claim
// PDF/X and break it. Images and group spaces follow the page colours (the writer converts them).
core::Result<void> check_device_colours_match_intent(PdfProfile profile, bool cmyk, const OutputIntent& intent) {
    // With cmyk off, an intent of 4 components fails and the message suggests switching
    // color_space; a grey intent of 1 component fails in both modes.
    const int wanted = cmyk ? 4 : 3;
    if (intent.components == wanted) return {};
    const std::string got = std::to_string(intent.components);
    if (cmyk) {
        return violation(profile, "color_space \"cmyk\" writes DeviceCMYK colours, which need a CMYK output intent "
                                  "(the output intent has " + got + " components)");
    }
    return violation(profile, "color_space \"rgb\" writes DeviceRGB colours, which need an RGB output intent (the "
                              "output intent has " + got + " components; use color_space \"cmyk\" with a CMYK intent)");
}

// Checks that apply to every profile writing an XMP packet (all but none): title and language go into XML, and a
// given output intent is written, so its profile must be a real one.
core::Result<void> check_written_values(const PdfDocumentOptions& options, bool icc_checked, bool title_checked) {
    // The two flags tell that the caller has already run that check, so the ICC profile is not
    // parsed twice and the title is not scanned twice. The language has no flag and is checked on
    // each call that gets past the profile test.
    const PdfProfile profile = options.pdf_profile;
    if (profile == PdfProfile::None) return {};
    if (!title_checked && options.document_title && !is_xml10_text(*options.document_title)) {
        return violation(profile, "document title contains characters forbidden in XML 1.0");
    }
    if (options.document_lang && !is_xml10_text(*options.document_lang)) {
        return violation(profile, "document language contains characters forbidden in XML 1.0");
    }
    if (!icc_checked && options.output_intent) QW_TRY(check_output_intent_icc(profile, *options.output_intent));
    return {};
}

}  // namespace

// The value is not range checked, so it must be one of the declared enumerators.
std::string_view pdf_profile_name(PdfProfile profile) { return kProfileNames[static_cast<int>(profile)]; }

std::string_view pdf_version_text(PdfVersion version) {
    switch (version) {
        case PdfVersion::V1_6: return "1.6";
        case PdfVersion::V1_7: return "1.7";
        case PdfVersion::V2_0: return "2.0";
    }
    // Reached only with a value outside the enumerators; it keeps a return on every path.
    return "1.7";
}

// The requested version is dropped without an error where the profile fixes its own: pdfa4 with
// 1.7 requested yields 2.0, and pdfx4 with 2.0 requested yields 1.6.
PdfVersion effective_pdf_version(PdfProfile profile, PdfVersion requested) {
    switch (profile) {
        case PdfProfile::Pdfa4: case PdfProfile::Pdfa4e: case PdfProfile::Pdfa4f: case PdfProfile::Pdfua2:
        case PdfProfile::Wtpdf1r: case PdfProfile::Wtpdf1a:
            return PdfVersion::V2_0;
        case PdfProfile::Pdfx4: case PdfProfile::Pdfvt1:
            return PdfVersion::V1_6;
        default:
            return requested;
    }
}

bool profile_is_tagged(PdfProfile p) {
    switch (p) {
        case PdfProfile::Pdfa1a: case PdfProfile::Pdfa2a: case PdfProfile::Pdfa3a: case PdfProfile::Pdfua1:
        case PdfProfile::Pdfua2: case PdfProfile::Wtpdf1r: case PdfProfile::Wtpdf1a: case PdfProfile::Tagged:
            return true;
        default:
            return false;
    }
}

bool profile_has_page_boxes(PdfProfile p) { return p == PdfProfile::Pdfx4 || p == PdfProfile::Pdfvt1; }
bool profile_hashes_output(PdfProfile p) { return p == PdfProfile::Pdfx4 || p == PdfProfile::Pdfvt1; }
bool profile_has_pdf_declaration(PdfProfile p) { return p == PdfProfile::Wtpdf1r || p == PdfProfile::Wtpdf1a; }

bool profile_requires_output_intent(PdfProfile p) {
    // Relies on the enumerator order: Pdfa1a (1) to Pdfx4 (12) must stay one unbroken run of
    // profiles that need an intent. Pdfvt1 (15) is tested by itself because the two PDF/UA
    // profiles lie between.
    const int i = static_cast<int>(p);
    return (i >= static_cast<int>(PdfProfile::Pdfa1a) && i <= static_cast<int>(PdfProfile::Pdfx4)) ||
           p == PdfProfile::Pdfvt1;
}

bool profile_requires_embedded_fonts(PdfProfile p) { return p != PdfProfile::None && p != PdfProfile::Tagged; }

bool profile_is_pdfa1(PdfProfile p) { return p == PdfProfile::Pdfa1a || p == PdfProfile::Pdfa1b; }

core::Error profile_contract_violation(PdfProfile profile, std::string_view reason) {
    return core::Error::value("PDF_PROFILE_CONTRACT_VIOLATION: " + std::string(pdf_profile_name(profile)) + ": " +
                              std::string(reason));
}

core::Error transparency_forbidden(PdfProfile profile, std::string_view feature) {
    return profile_contract_violation(profile, "PDF/A-1 forbids transparency, and this document uses " +
                                                   std::string(feature) + " (use pdfa2b or a later profile)");
}

bool is_xml10_text(std::string_view text) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::uint32_t c = 0;
        const std::size_t length = core::decode_utf8_scalar(bytes + pos, text.size() - pos, c);
        // A length of 0 marks a sequence that does not decode. Returning here also keeps the loop
        // from standing still, as pos would not move.
        if (length == 0) return false;
        pos += length;
        // The gaps between the ranges are the refused characters: control characters such as
        // U+000B, the surrogates U+D800 to U+DFFF, and U+FFFE and U+FFFF.
        const bool allowed = c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
                             (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
        if (!allowed) return false;
    }
    return true;
}

core::Result<void> check_pdf_profile_contract(const PdfDocumentOptions& options) {
    const PdfProfile profile = options.pdf_profile;
    const std::string name(pdf_profile_name(profile));
    // The job is checked before all else, so a job given with another profile fails here even
    // under none. Past this block, a present job means the profile is pdfvt1.
    if (options.pdf_vt_job) {
        if (profile != PdfProfile::Pdfvt1) {
            return core::Error::value("PDF_VT_JOB_INVALID: pdf_vt_job requires the pdfvt1 profile");
        }
        QW_TRY(validate_pdf_vt_job(*options.pdf_vt_job));
    }
    // PDF/A-1 to -3 and PDF/UA-1 are defined on PDF 1.x; a 2.0 file could not conform.
    const PdfVersion version = effective_pdf_version(profile, options.pdf_version);
    // Tests the effective version, not the requested one. pdfa4 arrives here with 2.0 and passes
    // through the default case, while pdfa2b arrives with 2.0 only if the caller asked for it.
    if (version == PdfVersion::V2_0) {
        switch (profile) {
            case PdfProfile::Pdfa1a: case PdfProfile::Pdfa1b: case PdfProfile::Pdfa2a: case PdfProfile::Pdfa2b:
            case PdfProfile::Pdfa2u: case PdfProfile::Pdfa3a: case PdfProfile::Pdfa3b: case PdfProfile::Pdfa3u:
            case PdfProfile::Pdfua1:
                return violation(profile, "PDF version 2.0 is not allowed by this profile (use 1.6 or 1.7)");
            default:
                break;
        }
    }
    // These six profiles may go without an output intent and end here. If one is given all the
    // same, check_written_values still checks its ICC profile, except under none, where it returns
    // at once.
    if (!options.pdf_vt_job) {
        switch (profile) {
            case PdfProfile::None: case PdfProfile::Pdfua1: case PdfProfile::Pdfua2: case PdfProfile::Wtpdf1r:
            case PdfProfile::Wtpdf1a: case PdfProfile::Tagged:
                return check_written_values(options, false, false);
            default:
                break;
        }
    }
    // From here on the intent is mandatory. Its plain fields are tested before the ICC data is
    // parsed, so an empty profile gets its own message and not a parser error.
    if (!options.output_intent) return core::Error::value(name + " requires output_intent");
    const OutputIntent& intent = *options.output_intent;
    if (intent.icc.empty()) return core::Error::value(name + " output intent ICC profile cannot be empty");
    if (intent.components != 1 && intent.components != 3 && intent.components != 4) {
        return core::Error::value(name + " output intent n_components must be one of 1, 3, or 4 (got " +
                                  std::to_string(intent.components) + ")");
    }
    // An identifier of white space alone counts as empty. The trimmed text serves this test only;
    // format_output_intent writes the identifier as given.
    if (core::trim_unicode_white_space(intent.identifier).empty()) {
        return core::Error::value(name + " output intent identifier cannot be empty");
    }
    // The PDF/A profiles finish here, with title, language and ICC profile checked in one call.
    // The stricter rules below are for pdfx4 and pdfvt1.
    if (profile != PdfProfile::Pdfx4 && profile != PdfProfile::Pdfvt1) return check_written_values(options, false, false);
    QW_TRY(check_output_intent_icc(profile, intent));
    QW_TRY(check_device_colours_match_intent(profile, options.cmyk, intent));
    // Here the title is required, whereas check_written_values lets a missing one pass.
    if (!options.document_title || core::trim_unicode_white_space(*options.document_title).empty()) {
        return violation(profile, "requires non-empty document title");
    }
    if (!is_xml10_text(*options.document_title)) {
        return violation(profile, "document title contains characters forbidden in XML 1.0");
    }
    // Only the presence of the timestamp is tested, not its format.
    if (!options.document_timestamp) {
        return violation(profile, "requires explicit document_timestamp (UTC date, current, or source-date-epoch)");
    }
    // With both flags set, the language is the one value left to check.
    return check_written_values(options, true, true);
}

core::Error pdf_vt_job_invalid(std::string_view message) {
    return core::Error::value("PDF_VT_JOB_INVALID: " + std::string(message));
}

// The ICC stream is referred to by number only: object 7 gives "/DestOutputProfile 7 0 R". The
// identifier also fills /OutputCondition, and /Info when the intent has no info text.
std::string format_output_intent(const OutputIntent& intent, std::uint32_t icc_object, PdfProfile profile) {
    const bool pdfx = profile == PdfProfile::Pdfx4 || profile == PdfProfile::Pdfvt1;
    // Identifiers and the info text are text strings, so non-ASCII conditions read back correctly.
    const std::string identifier = encode_pdf_text_string(intent.identifier);
    std::string out = "<< /Type /OutputIntent /S /";
    out += pdfx ? "GTS_PDFX" : "GTS_PDFA1";
    out += " /DestOutputProfile " + std::to_string(icc_object) + " 0 R /OutputConditionIdentifier " + identifier +
           " /OutputCondition " + identifier + " /RegistryName (http://www.color.org) /Info " +
           encode_pdf_text_string(intent.info ? *intent.info : intent.identifier) + " >>";
    return out;
}

}  // namespace quirewell::pdf
