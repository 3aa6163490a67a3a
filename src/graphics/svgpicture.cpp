#include "xmlsvg.h"
#include "xmlsvg_p.h"

#include "streams.h"

#include "xmldocmapper.h"
#include "xmldocstore.h"
#include "graphics.h"
#include "xmlcss.h"

#include <QCoreApplication>
#include <QObject>
#include <QThread>

constinit const TClassInfo TsvgGraphic::ClassInfo = MakeClassInfo<TsvgGraphic>("TsvgGraphic", &TGraphic::ClassInfo);

const char* const SvgNameSpaceURI = "http://www.w3.org/2000/svg";
const char* const SvgDocumentTemplate = "<?xml version=\"1.0\" standalone=\"no\"?>\r\n"
                                        "<svg width=\"100\" height=\"100\" viewBox=\"0 0 100 100\"\r\n"
                                        "     xmlns=\"http://www.w3.org/2000/svg\">\r\n"
                                        "</svg>";

namespace {

// Where relative references (style sheets, images) resolve: From's file
// name, and the address it was fetched from when that is another.
void TakeReferenceBase(TsvgDocument& To, const TsvgDocument& From)
{
    To.SetFileName(From.FileName());
    To.SetDocumentURL(From.DocumentURL() != From.FileName() ? From.DocumentURL() : std::string());
}

// From's content loaded into To through its stored form, so that its
// processing instructions come too and its style sheets are read again
// from where From found them.
void LoadCopy(TsvgDocument& To, const TsvgDocument& From)
{
    TMemoryStream Stream;
    ::SaveToStream(const_cast<TsvgDocument&>(From), Stream, nullptr);
    Stream.SetPosition(0);
    TakeReferenceBase(To, From);
    LoadfromStream(To, Stream, true);
}

} // namespace

TsvgGraphic::TsvgGraphic() : fDocument(std::make_unique<TsvgDocument>(nullptr)), fNotifier(std::make_unique<QObject>())
{
    fDocument->OnInvalidate = TsvgInvalidateEvent(this, &TsvgGraphic::DocumentInvalidated);
    fDocument->SetInterpolationFactor(2);
}

TsvgGraphic::~TsvgGraphic()
{
    // No animation may report to the notifier while it goes.
    fDocument->StopAnimations();
}

void TsvgGraphic::Assign(const TPersistent* Source)
{
    const auto* Other = dynamic_cast<const TsvgGraphic*>(Source);
    if (Source && !Other) {
        TGraphic::Assign(Source);
        return;
    }
    if (Other == this)
        return;
    fDocument->Clear();
    if (Other) {
        // The copy resolves relative style sheets and images as the
        // original does, from the start of its loading.
        LoadCopy(*fDocument, Other->Document());
    } else {
        fDocument->SetFileName("");
        fDocument->SetDocumentURL("");
    }
    Changed(this);
}

bool TsvgGraphic::Empty() const
{
    return fDocument->svg() == nullptr;
}

int TsvgGraphic::Width() const
{
    return fWidth != 0 ? fWidth : fDocument->Width();
}

void TsvgGraphic::SetWidth(int Value)
{
    fWidth = Value;
}

int TsvgGraphic::Height() const
{
    return fHeight != 0 ? fHeight : fDocument->Height();
}

void TsvgGraphic::SetHeight(int Value)
{
    fHeight = Value;
}

void TsvgGraphic::LoadFromStream(TStream& Stream)
{
    fDocument->Clear();
    if (Stream.Position() == 0) {
        LoadfromStream(*fDocument, Stream, false);
    } else {
        // The document reads a stream from its beginning: hand it the rest.
        TMemoryStream Rest;
        Rest.CopyFrom(Stream, Stream.Size() - Stream.Position());
        Rest.SetPosition(0);
        LoadfromStream(*fDocument, Rest, false);
    }
    Changed(this);
}

void TsvgGraphic::SaveToStream(TStream& Stream)
{
    ::SaveToStream(*fDocument, Stream, nullptr);
}

void TsvgGraphic::LoadFromFile(std::string_view FileName)
{
    // Relative references (style sheets, images) resolve against the file:
    // its name is known before the loading reads the first of them, and
    // the former name comes back when the file cannot be loaded.
    const std::string Former = fDocument->FileName();
    const std::string FormerURL = fDocument->DocumentURL() != Former ? fDocument->DocumentURL() : std::string();
    fDocument->SetFileName(FileName);
    fDocument->SetDocumentURL("");
    try {
        TGraphic::LoadFromFile(FileName);
    } catch (...) {
        fDocument->SetFileName(Former);
        fDocument->SetDocumentURL(FormerURL);
        throw;
    }
}

void TsvgGraphic::SetDocument(const TsvgDocument* Value)
{
    // The picture's own document given to it keeps its content.
    if (Value == fDocument.get())
        return;
    fDocument->Clear();
    if (Value) {
        // As a copy of a picture: the content with its style sheet
        // instructions, and the file name that relative references
        // resolve against.
        LoadCopy(*fDocument, *Value);
    } else {
        fDocument->SetFileName("");
        fDocument->SetDocumentURL("");
    }
}

void TsvgGraphic::Preload(std::string_view iCacheName)
{
    fDocument->Preload(iCacheName);
}

void TsvgGraphic::Draw(TCanvas& ACanvas, const TRect& Rect)
{
    fDocument->Draw(&ACanvas, Rect);
}

void TsvgGraphic::DocumentInvalidated(TObject*, const TRect&)
{
    // Picture holders repaint widgets: a notification raised on another
    // thread (an animation step) is queued to the picture's own thread, and
    // dropped when the picture is freed first.
    if (QCoreApplication::instance() && QThread::currentThread() != fNotifier->thread()) {
        QMetaObject::invokeMethod(
            fNotifier.get(), [this] { Progress(this, psRunning, 50, true, TRect(), std::string()); },
            Qt::QueuedConnection);
        return;
    }
    Progress(this, psRunning, 50, true, TRect(), std::string());
}

// ---------------------------------------------------------------- unit

namespace {

void InitializeXmlSvg()
{
    glbXMLDocumentMapper->RegisterDocumentClass(&TsvgDocument::ClassInfo, SvgNameSpaceURI,
                                                "Document SVG (Scalable Vector Graphics)", ".svg",
                                                SvgDocumentTemplate);
    BuildSvgStyleTable();
    TPicture::RegisterFileFormat("svg", "Scalable Vector Graphics", &TsvgGraphic::ClassInfo);
}

void FinalizeXmlSvg()
{
    TPicture::UnregisterGraphicClass(&TsvgGraphic::ClassInfo);
    FreeSvgStyleTable();
}

} // namespace

const TUnit UnitXmlSvg = {"xmlsvg", &InitializeXmlSvg, &FinalizeXmlSvg,
                          {&UnitXmlDocMapper, &UnitGraphics, &UnitXmlCss}};
