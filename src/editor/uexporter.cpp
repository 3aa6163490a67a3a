/*
 * Keeps export settings as storable properties, runs a file exporter's closing actions, sorts
 * exporter classes by rank and turns colours, styles and numbers into text tokens. The registry
 * holds class references, not objects, and learns a rank by making a short-lived instance, on
 * registering as well as in comparisons. When mail is asked for, Close reaches the settings
 * through the exporter's IExporter side. GlbExporterManager exists only between the unit's
 * initialization and finalization, so classes must be registered between the two.
 */
#include "uexporter.h"

#include "sysmail.h"

#include "shellapi.h"

#include "fileutil.h"
#include "fmtsettings.h"
#include "format.h"
#include "strlists.h"
#include "sysutils.h"
#include "typinfo.h"

#include <memory>
#include <utility>

TExporterManager* GlbExporterManager = nullptr;

// ---------------------------------------------------------------- properties

namespace {

// The position of a name is the ordinal of its TExporterGridMode value, so both lists must keep
// the same order: tgmFullGrid is 4 and takes the fifth name.
constexpr const char* GridModeNames[] = {"tgmNone", "tgmSimpleFrame", "tgmSimpleFrameAndVertLine",
                                         "tgmSimpleFrameAndHorzLine", "tgmFullGrid"};
constexpr TTypeInfo GridModeType = MakeEnumType("TExporterGridMode", GridModeNames);
constexpr const char* PageOrderNames[] = {"poRightBottom", "poBottomRight"};
constexpr TTypeInfo PageOrderType = MakeEnumType("TExpPageOrder", PageOrderNames);

using P = TExporterProperties;

// A WithDefault value must equal what the constructor leaves in the field. A property at its
// default is left out when written, so on loading it keeps the constructor's value: a missing
// Landscape means true. RunInServer is not listed and so is not stored.
constexpr TPropInfo ExporterProps[] = {
    Property<&P::ExporterIndex, &P::SetExporterIndex>("ExporterIndex", TypeInfoInteger),
    Property<&P::FileName, &P::SetFileName>("FileName", TypeInfoString),
    Property<&P::MailTo, &P::SetMailTo>("MailTo", TypeInfoString),
    Property<&P::ActionOpen, &P::SetActionOpen>("ActionOpen", TypeInfoBoolean).WithDefault(false),
    Property<&P::ActionMailTo, &P::SetActionMailTo>("ActionMailTo", TypeInfoBoolean).WithDefault(false),
    Property<&P::NumberFormat, &P::SetNumberFormat>("NumberFormat", TypeInfoString)
        .StoredWhen<&P::IsNumberFormatStored>(),
    Property<&P::WordWrap, &P::SetWordWrap>("WordWrap", TypeInfoBoolean).WithDefault(false),
    Property<&P::Landscape, &P::SetLandscape>("Landscape", TypeInfoBoolean).WithDefault(true),
    Property<&P::AsCube, &P::SetAsCube>("AsCube", TypeInfoBoolean).WithDefault(false),
    Property<&P::PrintColors, &P::SetPrintColors>("PrintColors", TypeInfoBoolean).WithDefault(false),
    Property<&P::ExportColors, &P::SetExportColors>("ExportColors", TypeInfoBoolean).WithDefault(true),
    Property<&P::BorderAround, &P::SetBorderAround>("BorderAround", TypeInfoBoolean).WithDefault(true),
    Property<&P::GridMode, &P::SetGridMode>("GridMode", GridModeType).WithDefault(tgmFullGrid),
    Property<&P::FitToWidth, &P::SetFitToWidth>("FitToWidth", TypeInfoBoolean).WithDefault(false),
    Property<&P::ScaleFactor, &P::SetScaleFactor>("ScaleFactor", TypeInfoInteger).WithDefault(100),
    Property<&P::PageOrder, &P::SetPageOrder>("PageOrder", PageOrderType).WithDefault(poRightBottom),
    Property<&P::Title, &P::SetTitle>("Title", TypeInfoString).StoredWhen<&P::IsTitleStored>(),
    Property<&P::Title2, &P::SetTitle2>("Title2", TypeInfoString).StoredWhen<&P::IsTitle2Stored>(),
    Property<&P::HeaderPage, &P::SetHeaderPage>("HeaderPage", TypeInfoBoolean).WithDefault(false),
    Property<&P::HeaderText, &P::SetHeaderText>("HeaderText", TypeInfoString).StoredWhen<&P::IsHeaderTextStored>(),
    Property<&P::FooterText, &P::SetFooterText>("FooterText", TypeInfoString).StoredWhen<&P::IsFooterTextStored>(),
    Property<&P::UseBestWidthForCols, &P::SetUseBestWidthForCols>("UseBestWidthForCols", TypeInfoBoolean)
        .WithDefault(true),
};

// Replaces the first From by To.
std::string ReplaceFirst(std::string_view S, char From, char To)
{
    std::string Result(S);
    const std::size_t At = Result.find(From);
    if (At != std::string::npos)
        Result[At] = To;
    return Result;
}

} // namespace

constinit const TClassInfo TExporterProperties::ClassInfo =
    MakeClassInfo<TExporterProperties>("TExporterProperties", &TPersistent::ClassInfo, ExporterProps);

TExporterProperties::TExporterProperties(TComponent* AOwner) : fOwner(AOwner)
{
    FUseBestWidthForCols = true;
    FRunInServer = false;
    Clear();
}

TExporterProperties::~TExporterProperties() = default;

void TExporterProperties::Clear()
{
    fNumberFormat = DefaultNumberFormat;
    fWordWrap = false;
    fHeaderPage = false;
    fLandscape = true;
    fPrintColors = false;
    fExportColors = true;
    fBorderAround = true;
    fFitToWidth = false;
    fPageOrder = poRightBottom;
    fScaleFactor = 100;
    fHeaderText = DefaultHeaderText;
    fFooterText = DefaultFooterText;
    fGridMode = tgmFullGrid;
}

void TExporterProperties::Assign(const TPersistent* Source)
{
    const auto* S = dynamic_cast<const TExporterProperties*>(Source);
    if (!S)
        return;
    fExporterIndex = S->fExporterIndex;
    fFilename = S->fFilename;
    fMailTo = S->fMailTo;
    fActionOpen = S->fActionOpen;
    fActionMailTo = S->fActionMailTo;
    // The virtual setters are used so that a descendant's override sees the values. With a comma
    // as separator and owners on both sides, the format leaves the source as 0,00 and the setter
    // turns it back into 0.00.
    SetNumberFormat(S->NumberFormat());
    SetPrintColors(S->PrintColors());
    SetExportColors(S->ExportColors());
    SetWordWrap(S->WordWrap());
    SetHeaderPage(S->HeaderPage());
    SetLandscape(S->Landscape());
    SetAsCube(S->AsCube());
    SetBorderAround(S->BorderAround());
    SetFitToWidth(S->FitToWidth());
    SetPageOrder(S->PageOrder());
    SetScaleFactor(S->ScaleFactor());
    SetTitle(S->Title());
    SetTitle2(S->Title2());
    SetHeaderText(S->HeaderText());
    SetFooterText(S->FooterText());
    SetGridMode(S->GridMode());
    FRunInServer = S->FRunInServer;
    FUseBestWidthForCols = S->FUseBestWidthForCols;
}

std::string TExporterProperties::NumberFormat() const
{
    // What is written needs the locale-free form, so that settings saved under one locale load
    // under another.
    if (!fOwner || fOwner->HasState(csWriting))
        return fNumberFormat;
    return ReplaceFirst(fNumberFormat, '.', FormatSettings().DecimalSeparator);
}

void TExporterProperties::SetNumberFormat(std::string_view Value)
{
    // Loaded text already has the stored form, and converting it could damage it: with a comma as
    // separator, #,##0.00 would become #.##0.00.
    if (!fOwner || fOwner->HasState(csLoading)) {
        fNumberFormat = Value;
        return;
    }
    fNumberFormat = ReplaceFirst(Value, FormatSettings().DecimalSeparator, '.');
}

void TExporterProperties::SetWordWrap(bool Value) { fWordWrap = Value; }
void TExporterProperties::SetHeaderPage(bool Value) { fHeaderPage = Value; }
bool TExporterProperties::GetLandscape() const { return fLandscape; }
void TExporterProperties::SetLandscape(bool Value) { fLandscape = Value; }
void TExporterProperties::SetAsCube(bool Value) { fAsCube = Value; }
void TExporterProperties::SetPrintColors(bool Value) { fPrintColors = Value; }
void TExporterProperties::SetExportColors(bool Value) { fExportColors = Value; }
void TExporterProperties::SetBorderAround(bool Value) { fBorderAround = Value; }
void TExporterProperties::SetGridMode(TExporterGridMode Value) { fGridMode = Value; }
void TExporterProperties::SetFitToWidth(bool Value) { fFitToWidth = Value; }
// Only 0 is replaced; negative values and values above 100 are stored as given.
void TExporterProperties::SetScaleFactor(int Value) { fScaleFactor = Value == 0 ? 1 : Value; }
void TExporterProperties::SetPageOrder(TExpPageOrder Value) { fPageOrder = Value; }
std::string TExporterProperties::GetTitle() const { return fTitle; }
void TExporterProperties::SetTitle(std::string_view Value) { fTitle = Value; }
std::string TExporterProperties::GetTitle2() const { return fTitle2; }
void TExporterProperties::SetTitle2(std::string_view Value) { fTitle2 = Value; }
bool TExporterProperties::IsTitleStored() const { return false; }
bool TExporterProperties::IsTitle2Stored() const { return false; }
std::string TExporterProperties::GetHeaderText() const { return fHeaderText; }
void TExporterProperties::SetHeaderText(std::string_view Value) { fHeaderText = Value; }
std::string TExporterProperties::GetFooterText() const { return fFooterText; }
void TExporterProperties::SetFooterText(std::string_view Value) { fFooterText = Value; }

// ---------------------------------------------------------------- exporters

namespace {

[[noreturn]] void AbstractCall()
{
    throw EAbstractError("Abstract Error");
}

} // namespace

constinit const TClassInfo TExporterSupport::ClassInfo =
    MakeClassInfo<TExporterSupport>("TExporterSupport", &TObject::ClassInfo);

TExporterSupport::TExporterSupport()
{
    // The count starts at 1, so interface references taken and dropped meanwhile cannot destroy
    // the exporter before its creator's Release.
    _AddRef();
}

TExporterSupport::~TExporterSupport() = default;

int TExporterSupport::ExporterRank() const { return 0; }
int TExporterSupport::DefaultPercent() const { return 100; }
void TExporterSupport::FinishFile(std::string_view) {}
void TExporterSupport::PrintFile() {}
void TExporterSupport::Open(std::string_view, TObject*, TObject*, bool) { AbstractCall(); }
std::string TExporterSupport::DisplayTitle() const { AbstractCall(); }
TExporterActions TExporterSupport::SupportedActions() const { AbstractCall(); }
std::string TExporterSupport::FileFilter() const { AbstractCall(); }
void TExporterSupport::GetWorkBookName(std::string_view, TStrings*) const { AbstractCall(); }
std::string TExporterSupport::GetHeaderFooterHint() const { AbstractCall(); }
bool TExporterSupport::CanUseInServerMode() const { return true; }

std::string TExporterSupport::FileExt() const
{
    // The search for the dot starts behind the bar, so a dot in the description is passed over:
    // Text (*.txt)|*.txt gives .txt from the part after the bar.
    const std::string Filter = FileFilter();
    const std::size_t Bar = Filter.find('|');
    if (Bar == std::string::npos)
        return {};
    const std::size_t Dot = Filter.find('.', Bar + 1);
    if (Dot == std::string::npos)
        return {};
    return Filter.substr(Dot);
}

// The order matters: printing comes before FinishFile, opening and mailing after it, so that these
// two work with the finished file. An exception from the mail step leaves the earlier steps done.
void TExporterSupport::Close(std::string_view FileName)
{
    if (fTerminateActions.Contains(eeaPrint))
        PrintFile();
    FinishFile(FileName);
    if (fTerminateActions.Contains(eeaOpen))
        ShellOpenFile(FileName);
    if (!fTerminateActions.Contains(eeaMailTo))
        return;
    // The settings are reached through IExporter, which this base does not implement itself; a
    // descendant without it sends no mail and raises no error.
    auto* Exporter = dynamic_cast<IExporter*>(this);
    if (!Exporter)
        return;
    TExporterProperties* Props = Exporter->Properties();
    // On a server the mail goes out with msfSilent, and missing recipients end the step quietly;
    // elsewhere an empty MailTo still goes to SendMail, with msfDialog.
    if (!Props || (Props->RunInServer() && Props->MailTo().empty()))
        return;
    TMailAttachementList Attachments;
    // The attachments come from the settings and not from the FileName parameter, because the
    // setting may name several files, such as a.txt,b.txt.
    Attachments.Add(Props->FileName(), ',');
    const TMailSupportFeatures Options =
        Props->RunInServer() ? TMailSupportFeatures{msfSilent} : TMailSupportFeatures{msfDialog};
    std::string Report;
    if (!GlbMailManager)
        throw Exception(NoMailSupportMessage);
    if (!GlbMailManager->SendMail(Props->MailTo(), {}, {}, Props->Title(), Props->Title2(), Report, Options,
                                  &Attachments))
        throw Exception(Report);
}

int ExporterRankOf(TExporterClass Class)
{
    TObject* Instance = Class ? Class->CreateInstance() : nullptr;
    auto* Exporter = dynamic_cast<TExporterSupport*>(Instance);
    if (!Exporter) {
        // An object of another class has no constructor reference to release, so it is deleted
        // directly; for a null class there is nothing to delete.
        delete Instance;
        throw EInvalidCast("Invalid class typecast");
    }
    const int Rank = Exporter->ExporterRank();
    // Gives back the reference taken by the constructor, which destroys the instance.
    Exporter->Release();
    return Rank;
}

// ---------------------------------------------------------------- registry

TExporterManager::TExporterManager()
{
    // Classes of equal rank compare as 0, so duplicates have to be accepted for more than one of
    // them to be listed.
    SetDuplicates(dupAccept);
}

TExporterManager::~TExporterManager() = default;

int TExporterManager::RegisterExporter(TExporterClass Class)
{
    // Called for its check only: the rank is dropped, but a class that makes no exporter raises
    // here, before it enters the list, where Compare would raise on it later.
    ExporterRankOf(Class);
    return Add(const_cast<TClassInfo*>(Class));
}

TExporterClass TExporterManager::getItem(int Index) const
{
    if (Index < 0 || Index >= Count())
        return DefaultExporter;
    return static_cast<TExporterClass>(Items(Index));
}

int TExporterManager::Compare(void* Item1, void* Item2) const
{
    // The operands are swapped for descending order: ranks 10 and 5 give 5 - 10 = -5, so rank 10
    // goes first. A comparison creates and releases two exporters, so their constructors should
    // stay cheap.
    return ExporterRankOf(static_cast<TExporterClass>(Item2)) - ExporterRankOf(static_cast<TExporterClass>(Item1));
}

// ---------------------------------------------------------------- tokens

int HexTokenDigit(char C)
{
    if (C >= '0' && C <= '9')
        return C - '0';
    if (C >= 'A' && C <= 'F')
        return C - 'A' + 10;
    return 0;
}

std::uint32_t HexTokenToInt(std::string_view Token)
{
    if (Token.size() != 8)
        return 0;
    std::uint32_t Value = 0;
    // A digit shifts the value by four bits, so eight of them fill the 32 bits exactly: 0000001F
    // gives 1 * 16 + 15 = 31. A bad digit counts as 0 and does not reject the token.
    for (char C : Token)
        Value = (Value << 4) | static_cast<std::uint32_t>(HexTokenDigit(C));
    return Value;
}

TColor HexTokenToColor(std::string_view Token)
{
    return static_cast<TColor>(HexTokenToInt(Token));
}

namespace {

std::string Hex8(std::uint32_t Value)
{
    return Format("%.8X", {static_cast<long long>(Value)});
}

} // namespace

std::string ColorToHexToken(TColor Color)
{
    // A negative value stands for a system colour with its index in the low byte. The token holds
    // the colour of this moment and does not follow later changes of the system colours.
    if (Color < 0)
        Color = GetSysColor(Color & 0xFF);
    return Hex8(static_cast<std::uint32_t>(Color));
}

std::string FontStyleToHexToken(TFontStyles Style)
{
    return Hex8(static_cast<std::uint32_t>(Style.ToInt()));
}

TFontStyles HexTokenToFontStyle(std::string_view Token)
{
    // The mask keeps the four style bits; a token of the wrong length reads as 0, which is no
    // style.
    return TFontStyles::FromInt(HexTokenToInt(Token) & 0xF);
}

std::string DelimitNumber(char Delimiter, double Value)
{
    std::string Result(1, Delimiter);
    Result += FloatToStrF(Value, ffGeneral, 15, 0);
    Result += Delimiter;
    return Result;
}

// ---------------------------------------------------------------- unit

namespace {

void InitializeUExporter()
{
    GlbExporterManager = new TExporterManager;
}

void FinalizeUExporter()
{
    // The global is already null when the destructor runs, so nothing can reach a half-destroyed
    // list through it.
    delete std::exchange(GlbExporterManager, nullptr);
}

} // namespace

const TUnit UnitUExporter = {"uexporter", InitializeUExporter, FinalizeUExporter};
