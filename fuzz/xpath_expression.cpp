// An XPath expression as stylesheets, schemas and the monitor's queries
// carry it, evaluated over a small document from each of its nodes'
// kinds: the document, an element, an attribute; and prepared once, then
// run, as a stylesheet's expressions are, from the document and from each
// of its nodes in turn.

#include "fuzzutil.h"

#include "xpath.h"
#include "xpathnodes.h"

#include "xmldocmapper.h"
#include "xmldocstore.h"
#include "xmldocument.h"

#include "fmtsettings.h"
#include "variants.h"

namespace {

TxmlDocument* Source = nullptr;  // read once, lives as long as the process

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FuzzStartUnits({&UnitSysUtils, &UnitVariants, &UnitXmlDocMapper, &UnitXPath});
    Source = new TxmlDocument(nullptr);
    Source->_AddRef();
    LoadfromString(*Source, "<?xml version=\"1.0\"?><!-- c --><r a=\"1\" xmlns:p=\"urn:p\"><x n=\"2\">t<y/>u</x>"
                            "<p:z>3.5</p:z><x n=\"-1\"/></r>");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size)
{
    const std::string_view Expression = FuzzText(Data, Size);
    FuzzRun([&] {
        TxmlPath Path(Source);
        Path.Execute(Expression);
        Path.AsString();
    });
    // Prepared once and run, as a stylesheet runs its expressions.
    FuzzRun([&] {
        TxmlPredictat Path(Expression);
        Path.Prepare();
        Path.Run(Source, 1, 1);
        XPathString(Path.AsVariant());
    });
    // Prepared once and run from each node of the document in turn, as a
    // loop runs a stylesheet's expressions: the steps keep their predicates
    // and the positions they decide from one run to the next. A run per
    // node multiplies the work: texts of a stylesheet's size only, the
    // long ones being evaluated above.
    constexpr std::size_t EachNodeLimit = 4096;
    if (Expression.size() <= EachNodeLimit)
        FuzzRun([&] {
            TxmlPredictat Path(Expression);
            Path.Prepare();
            TxmlPath Nodes(Source, "//node() | //@*");
            for (int I = 0; I < Nodes.Count(); ++I) {
                FuzzRun([&] {
                    Path.Run(Nodes.getItem(I), I + 1, Nodes.Count());
                    XPathString(Path.AsVariant());
                });
            }
        });
    FuzzRun([&] {
        TxmlPath Context(Source, "/r/x");
        if (Context.Count() > 0) {
            TxmlPath Path(Context.getItem(0), 1, Context.Count());
            Path.Execute(Expression);
            Path.AsString();
        }
    });
    return 0;
}
