// References with a folder part ("sub/inc.xsl") in stylesheets and schemas
// are found beside the referring file, wherever the program was started, as
// xsltproc and xmllint find them; bare names, which were, are the controls.

#include "xmlschemas.h"
#include "xslt.h"

#include "peer.h"

#include "xmldocstore.h"

#include "streams.h"

#include "testfiles.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string Sheet(std::string_view Body)
{
    return "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">" +
           std::string(Body) + "</xsl:stylesheet>";
}

std::string Schema(std::string_view Body)
{
    return R"(<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema">)" + std::string(Body) + "</xs:schema>";
}

TEST(XmlReferences, StylesheetIncludesAndDocumentsBesideTheStylesheet)
{
    const TTempFolder Sheets;
    Sheets.Write("sub/inc.xsl", Sheet("<xsl:template name=\"inc\">included</xsl:template>"));
    Sheets.Write("sub/imp.xsl", Sheet("<xsl:template name=\"imp\">imported</xsl:template>"));
    Sheets.Write("bare.xsl", Sheet("<xsl:template name=\"bare\">bare</xsl:template>"));
    // The same relative name exists here and in the working folder with a different text, so the
    // fourth field of the output tells which folder was searched first.
    Sheets.Write("sub/x.xml", "<x>beside</x>");
    Sheets.Write("y.xml", "<y>bare beside</y>");
    // Each of the six lookups writes one field between bars as plain text, so a wrong lookup shows
    // up by its position: include, import, bare include, document beside, bare document, working
    // folder.
    const std::string Main = Sheets.Write(
        "main.xsl", Sheet("<xsl:import href=\"sub/imp.xsl\"/><xsl:include href=\"sub/inc.xsl\"/>"
                          "<xsl:include href=\"bare.xsl\"/><xsl:output method=\"text\"/>"
                          "<xsl:template match=\"/\"><xsl:call-template name=\"inc\"/>|<xsl:call-template "
                          "name=\"imp\"/>|<xsl:call-template name=\"bare\"/>|<xsl:value-of "
                          "select=\"document('sub/x.xml')/x\"/>|<xsl:value-of select=\"document('y.xml')/y\"/>|"
                          "<xsl:value-of select=\"document('sub/only-working.xml')/w\"/></xsl:template>"));
    const std::string Source = Sheets.Write("source.xml", "<s/>");

    // Started elsewhere, beside a decoy of the same name and a file found
    // only there.
    const TCurrentTempFolder Working;
    Working.Write("sub/x.xml", "<x>working folder</x>");
    Working.Write("sub/only-working.xml", "<w>working only</w>");

    TxmlPtr<TxslTransformer> T(new TxslTransformer(nullptr));
    LoadfromFile(*T, Main, false);
    TxmlPtr<TxmlDocument> Src(new TxmlDocument(nullptr));
    LoadfromFile(*Src, Source, false);
    TMemoryStream Out;
    T->Transform(Src.get(), Out);
    // The stream is a block of bytes, so the length is taken from Size() instead of relying on a
    // terminating zero.
    const std::string Ours(static_cast<const char*>(Out.Memory()), static_cast<std::size_t>(Out.Size()));
    // The folder of main.xsl wins where both have the file, as "beside" shows;
    // sub/only-working.xml is absent there and is then found in the working folder.
    EXPECT_EQ(Ours, "included|imported|bare|beside|bare beside|working only");

    // xsltproc reads nothing from the working folder.
    const TPeerResult Peer = RunPeer("xsltproc", {Main, Source}, "xsltproc");
    ASSERT_EQ(Peer.ExitCode, 0);
    // Five fields agree with ours; the sixth is empty because the file exists only in the working
    // folder.
    EXPECT_EQ(Peer.Output, "included|imported|bare|beside|bare beside|");
}

TEST(XmlReferences, SchemaIncludesBesideTheSchema)
{
    const TTempFolder Schemas;
    Schemas.Write("sub/b.xsd", Schema("<xs:element name='fromSub'/>"));
    Schemas.Write("c.xsd", Schema("<xs:element name='fromBare'/>"));
    const std::string A =
        Schemas.Write("a.xsd", Schema("<xs:include schemaLocation='sub/b.xsd'/><xs:include schemaLocation='c.xsd'/>"));
    // Its root is declared only in sub/b.xsd, so xmllint can accept it only after following the
    // include with the folder part.
    const std::string Instance = Schemas.Write("doc.xml", "<fromSub/>");

    const TCurrentTempFolder Working;
    TxmlPtr<TxmlSchemaDocument> Doc(new TxmlSchemaDocument(nullptr));
    LoadfromFile(*Doc, A, false);
    // a.xsd declares no element itself, so each name can be found only if its include was read
    // from beside a.xsd and not from the working folder, where nothing was written.
    EXPECT_NE(Doc->Schema()->FindLocalElement("fromSub"), nullptr);
    EXPECT_NE(Doc->Schema()->FindLocalElement("fromBare"), nullptr);

    const TPeerResult Peer = RunPeer("xmllint", {"--noout", "--schema", A, Instance}, "libxml2-utils");
    EXPECT_EQ(Peer.ExitCode, 0);
}

} // namespace
