/*
 * Builds the two text blocks in which a finished PDF describes itself, the Info dictionary and the
 * XMP packet. Both builders append fragments to a local string, choosing them by profile and by
 * which optional values are present, and keep no state between calls. The packet is nested: the
 * outer elements declare the x and rdf prefixes, each inner description declares the one further
 * prefix it uses, and the closing tags come last. Text placed in element content has to pass
 * through escape_xml_text first, because the helper that writes it copies content as it stands.
 */
#include "pdf/pdf_metadata.h"

#include "core/markup_escape.h"
#include "pdf/pdf_tokens.h"

namespace quirewell::pdf {
namespace {

// Both strings are copied into the markup unescaped, so they must hold no quote, ampersand or
// angle bracket.
struct Namespace {
    std::string_view prefix, uri;
};
constexpr Namespace kX{"x", "adobe:ns:meta/"};
constexpr Namespace kRdf{"rdf", "http://www.w3.org/1999/02/22-rdf-syntax-ns#"};
constexpr Namespace kXmp{"xmp", "http://ns.adobe.com/xap/1.0/"};
constexpr Namespace kXmpMM{"xmpMM", "http://ns.adobe.com/xap/1.0/mm/"};
constexpr Namespace kPdf{"pdf", "http://ns.adobe.com/pdf/1.3/"};
constexpr Namespace kPdfaid{"pdfaid", "http://www.aiim.org/pdfa/ns/id/"};
constexpr Namespace kPdfuaid{"pdfuaid", "http://www.aiim.org/pdfua/ns/id/"};
constexpr Namespace kPdfxid{"pdfxid", "http://www.npes.org/pdfx/ns/id/"};
constexpr Namespace kPdfvtid{"pdfvtid", "http://www.npes.org/pdfvt/ns/id/"};
constexpr Namespace kDc{"dc", "http://purl.org/dc/elements/1.1/"};
constexpr Namespace kPdfd{"pdfd", "http://pdfa.org/declarations/"};

constexpr std::string_view kWtpdfReuse = "http://pdfa.org/declarations/wtpdf#reuse1.0";
constexpr std::string_view kWtpdfAccessibility = "http://pdfa.org/declarations/wtpdf#accessibility1.0";

// The result starts with a space so that it can follow an element name directly.
std::string xmlns(const Namespace& ns) {
    return " xmlns:" + std::string(ns.prefix) + "=\"" + std::string(ns.uri) + "\"";
}

using Attributes = std::initializer_list<std::pair<std::string_view, std::string_view>>;

// One description line: the namespace declaration, then the attributes; with content the start tag is closed and
// the content follows without white space.
void description(std::string& out, const Namespace& ns, Attributes attributes, std::string_view content = {}) {
    // Only attribute values are escaped; names and content are copied verbatim, so a caller must
    // escape the text parts of its content beforehand. The rdf prefix is not declared here and
    // relies on the enclosing RDF element.
    out += "<rdf:Description" + xmlns(ns);
    for (const auto& [name, value] : attributes) {
        out += " " + std::string(name) + "=\"" + escape_xml_text(value) + "\"";
    }
    if (content.empty()) {
        out += "/>\n";
    } else {
        out += ">" + std::string(content) + "</rdf:Description>\n";
    }
}

void write_pdfd_declaration(std::string& out, std::string_view declaration) {
    // The list item is marked as a resource so that an RDF reader takes conformsTo as a property
    // of a nested node, not as literal text.
    out += "<rdf:Description rdf:about=\"\"" + xmlns(kPdfd) +
           "><pdfd:declarations><rdf:Bag><rdf:li rdf:parseType=\"Resource\"><pdfd:conformsTo>" +
           escape_xml_text(declaration) + "</pdfd:conformsTo></rdf:li></rdf:Bag></pdfd:declarations></rdf:Description>\n";
}

void pdfaid(std::string& out, std::string_view part, std::string_view conformance, std::string_view rev = {}) {
    out += "<rdf:Description" + xmlns(kPdfaid) + " pdfaid:part=\"" + std::string(part) + "\"";
    // An empty argument drops its attribute altogether: Pdfa4 passes "4", an empty conformance and
    // "2020", and so gets part and rev only.
    if (!conformance.empty()) out += " pdfaid:conformance=\"" + std::string(conformance) + "\"";
    if (!rev.empty()) out += " pdfaid:rev=\"" + std::string(rev) + "\"";
    out += "/>\n";
}

}  // namespace

// The named apostrophe is one of the five entities XML predefines, so the packet needs no
// declaration for it.
std::string escape_xml_text(std::string_view text) { return core::escape_markup(text, core::Apostrophe::Named); }

std::string write_info_dict(const std::optional<std::string>& title, PdfProfile profile,
                            const std::optional<pdf_identity::PdfDocumentIdentity>& identity) {
    std::string entries;
    // Puts one space between entries and none before the first; when nothing is added the result
    // is still an empty dictionary.
    auto add = [&entries](std::string_view entry) {
        if (!entries.empty()) entries += ' ';
        entries += entry;
    };
    // No parentheses are added here, unlike for the literal strings below: the encoder's result is
    // used as a complete string token.
    if (title) add("/Title " + encode_pdf_text_string(*title));
    if (profile == PdfProfile::Pdfx4 || profile == PdfProfile::Pdfvt1) {
        add("/GTS_PDFXVersion (PDF/X-4)");
        add("/Trapped /False");
    }
    if (profile == PdfProfile::Pdfvt1) add("/GTS_PDFVTVersion (PDF/VT-1)");
    if (identity) {
        // One converted date fills both entries, so creation and modification time are equal.
        const std::string d = pdf_identity::pdf_date_from_digits(identity->date);
        add("/CreationDate (" + d + ") /ModDate (" + d + ") /Producer (QuireWell)");
    }
    return "<< " + entries + " >>";
}

std::optional<std::string> write_xmp_packet(PdfProfile profile, PdfVersion version,
                                            const std::optional<std::string>& lang,
                                            const std::optional<std::string>& title, std::string_view date,
                                            const std::optional<pdf_identity::PdfDocumentIdentity>& identity) {
    if (profile == PdfProfile::None) return std::nullopt;
    // PDF/VT-1 builds on PDF/X-4, so both take the same branch and state Trapped as False,
    // matching the entry write_info_dict adds for them.
    const bool pdfx = profile == PdfProfile::Pdfx4 || profile == PdfProfile::Pdfvt1;
    std::string out = "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n";
    out += "<x:xmpmeta" + xmlns(kX) + ">\n";
    out += "<rdf:RDF" + xmlns(kRdf) + ">\n";
    // These dates come from the date argument, not from identity->date as in write_info_dict, so
    // the two descriptions agree only if the caller passes matching values.
    description(out, kXmp, {{"xmp:CreateDate", date}, {"xmp:ModifyDate", date}, {"xmp:MetadataDate", date}});
    if (identity) {
        description(out, kXmpMM,
                    {{"xmpMM:DocumentID", identity->document_id},
                     {"xmpMM:InstanceID", identity->instance_id},
                     {"xmpMM:VersionID", "1"},
                     {"xmpMM:RenditionClass", "default"}});
    }
    if (pdfx) {
        description(out, kPdf, {{"pdf:Producer", "QuireWell"}, {"pdf:Trapped", "False"}, {"pdf:PDFVersion", pdf_version_text(version)}});
    } else {
        description(out, kPdf, {{"pdf:Producer", "QuireWell"}, {"pdf:PDFVersion", pdf_version_text(version)}});
    }
    // Profiles without a case of their own reach the default and get a packet that carries no
    // conformance claim.
    switch (profile) {
        case PdfProfile::Pdfa1a: pdfaid(out, "1", "A"); break;
        case PdfProfile::Pdfa1b: pdfaid(out, "1", "B"); break;
        case PdfProfile::Pdfa2a: pdfaid(out, "2", "A"); break;
        case PdfProfile::Pdfa2b: pdfaid(out, "2", "B"); break;
        case PdfProfile::Pdfa2u: pdfaid(out, "2", "U"); break;
        case PdfProfile::Pdfa3a: pdfaid(out, "3", "A"); break;
        case PdfProfile::Pdfa3b: pdfaid(out, "3", "B"); break;
        case PdfProfile::Pdfa3u: pdfaid(out, "3", "U"); break;
        case PdfProfile::Pdfa4: pdfaid(out, "4", "", "2020"); break;
        case PdfProfile::Pdfa4e: pdfaid(out, "4", "E", "2020"); break;
        case PdfProfile::Pdfa4f: pdfaid(out, "4", "F", "2020"); break;
        case PdfProfile::Pdfua1: description(out, kPdfuaid, {{"pdfuaid:part", "1"}}); break;
        case PdfProfile::Pdfua2: description(out, kPdfuaid, {{"pdfuaid:part", "2"}, {"pdfuaid:rev", "2024"}}); break;
        case PdfProfile::Pdfx4:
        case PdfProfile::Pdfvt1:
            description(out, kPdfxid, {}, "<pdfxid:GTS_PDFXVersion>PDF/X-4</pdfxid:GTS_PDFXVersion>");
            // A PDF/VT-1 file carries two claims: the PDF/X-4 one just written and then its own,
            // which also needs a modification date.
            if (profile == PdfProfile::Pdfvt1) {
                description(out, kPdfvtid, {{"pdfvtid:GTS_PDFVTVersion", "PDF/VT-1"}, {"pdfvtid:GTS_PDFVTModDate", date}});
            }
            break;
        case PdfProfile::Wtpdf1r: write_pdfd_declaration(out, kWtpdfReuse); break;
        case PdfProfile::Wtpdf1a: write_pdfd_declaration(out, kWtpdfAccessibility); break;
        default: break;
    }
    if (lang) {
        description(out, kDc, {}, "<dc:language><rdf:Bag><rdf:li>" + escape_xml_text(*lang) + "</rdf:li></rdf:Bag></dc:language>");
    }
    if (title) {
        // Dublin Core titles in XMP are language alternatives, hence the Alt list with an
        // x-default entry, while the language above is an unordered bag.
        description(out, kDc, {},
                    "<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">" + escape_xml_text(*title) +
                        "</rdf:li></rdf:Alt></dc:title>");
    }
    // Closes the elements in reverse order of opening; the "w" marks the packet as one that may be
    // edited in place.
    out += "</rdf:RDF>\n</x:xmpmeta>\n<?xpacket end=\"w\"?>";
    return out;
}

}  // namespace quirewell::pdf
