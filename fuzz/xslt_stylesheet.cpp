// An XSLT stylesheet and a source document, split at the first NUL byte:
// the stylesheet is loaded and compiled, then run over the source as the
// callers run it: the text method into a stream, the xml and html methods
// into a document of the output's class, which is then written. Includes and imports are refused by the hook; an input naming
// "document" (the result-document element, which writes files, or the
// document() function, which reads them) is loaded but not run, so an
// input reaches no file.

#include "fuzzutil.h"

#include "xslt.h"
#include "xpathnodes.h"
#include "xmlschemas.h"

#include "xmldocmapper.h"
#include "xmldocstore.h"

#include "streams.h"
#include "fmtsettings.h"
#include "variants.h"

namespace {

struct TRefuseIncludes
{
    void Include(TObject*, TxmlDocument*, const std::string&, bool&) { throw Exception("no includes while fuzzing"); }
};

// A document of the class the output names, a plain one when that class
// makes no document.
TxmlDocument* OutputDocument(const TxslTransformer& Sheet)
{
    TObject* Made = Sheet.OutputDocumentClass()->CreateInstance(nullptr);
    if (auto* Doc = NodeAs<TxmlDocument>(Made))
        return Doc;
    delete Made;
    return new TxmlDocument(nullptr);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FuzzStartUnits({&UnitSysUtils, &UnitVariants, &UnitXmlDocMapper, &UnitXPath, &UnitXslt, &UnitXmlSchemas});
    // Runs that would do more are refused in milliseconds, not seconds.
    SetXslRunFloor({std::int64_t(1) << 16, std::int64_t(8) << 20});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size)
{
    const std::string_view Input = FuzzText(Data, Size);
    const std::size_t Split = Input.find('\0');
    const std::string_view SheetText = Input.substr(0, Split);
    const std::string_view SourceText = Split == std::string_view::npos ? std::string_view("<r><a n=\"1\">x</a><a/></r>")
                                                                         : Input.substr(Split + 1);
    TxmlPtr<TxslTransformer> Sheet(new TxslTransformer(nullptr));
    TRefuseIncludes Refuse;
    Sheet->OnInclude = TxslIncludeEvent(&Refuse, &TRefuseIncludes::Include);
    bool Loaded = false;
    FuzzRun([&] {
        LoadfromString(*Sheet, SheetText);
        Loaded = true;
    });
    if (!Loaded || Input.find("document") != std::string_view::npos)
        return 0;
    TxmlPtr<TxmlDocument> Source(new TxmlDocument(nullptr));
    FuzzRun([&] {
        LoadfromString(*Source, SourceText);
        if (Sheet->Method() == xMethodText) {
            TMemoryStream Out;
            Sheet->Transform(Source.get(), Out);
            return;
        }
        TxmlPtr<TxmlDocument> Target(OutputDocument(*Sheet));
        Sheet->Transform(Source.get(), Target.get());
        TMemoryStream Out;
        SaveToStream(*Target, Out, nullptr);
    });
    return 0;
}
