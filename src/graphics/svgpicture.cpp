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
        TMemoryStream Stream;
        const_cast<TsvgGraphic*>(Other)->SaveToStream(Stream);
        Stream.SetPosition(0);
        // The copy resolves relative style sheets and images as the
        // original does, from the start of its loading.
        fDocument->SetFileName(Other->Document().FileName());
        LoadfromStream(*fDocument, Stream, true);
    } else {
        fDocument->SetFileName("");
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
    fDocument->SetFileName(FileName);
    try {
        TGraphic::LoadFromFile(FileName);
    } catch (...) {
        fDocument->SetFileName(Former);
        throw;
    }
}

void TsvgGraphic::SetDocument(const TsvgDocument* Value)
{
    fDocument->Clear();
    if (Value)
        fDocument->Assign(Value);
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
