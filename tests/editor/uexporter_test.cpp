/*
 * Exercises the export settings object, the hex and number token helpers, the exporter registry
 * and what an exporter does when it is closed. Small subclasses take the place of real exporters
 * and mail services: they append what reaches them to vectors, which the tests compare whole, so
 * order counts as well as content. The decimal separator and the mail manager are shared between
 * tests, so a scope object or the fixture's TearDown puts them back. Exporters are reference
 * counted from 1 and end with Release, not delete.
 */
#include "uexporter.h"

#include "sysmail.h"

#include "guitest.h"

#include "fmtsettings.h"
#include "storedforms.h"
#include "streams.h"
#include "strlists.h"
#include "typinfo.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// Puts a decimal separator in force for a scope.
class TDecimalSeparatorScope
{
public:
    // The old separator is read in the initialiser list, before the body overwrites it. Nested
    // scopes therefore unwind in reverse order to the value that was in force at the outermost
    // one.
    explicit TDecimalSeparatorScope(char Separator) : FSaved(FormatSettings().DecimalSeparator)
    {
        FormatSettings().DecimalSeparator = Separator;
    }
    ~TDecimalSeparatorScope() { FormatSettings().DecimalSeparator = FSaved; }
    // A copy would write the saved separator back a second time when destroyed, possibly while
    // another scope has its own in force.
    TDecimalSeparatorScope(const TDecimalSeparatorScope&) = delete;
    TDecimalSeparatorScope& operator=(const TDecimalSeparatorScope&) = delete;

private:
    char FSaved;
};

TEST(ExporterProperties, Defaults)
{
    TDecimalSeparatorScope Point('.');
    TExporterProperties P(nullptr);
    EXPECT_EQ(P.ExporterIndex(), 0);
    EXPECT_EQ(P.NumberFormat(), "# ##0.00");
    EXPECT_TRUE(P.Landscape());
    EXPECT_TRUE(P.ExportColors());
    EXPECT_TRUE(P.BorderAround());
    EXPECT_FALSE(P.PrintColors());
    EXPECT_EQ(P.ScaleFactor(), 100);
    EXPECT_EQ(P.GridMode(), tgmFullGrid);
    EXPECT_EQ(P.PageOrder(), poRightBottom);
    // The property returns its text with the placeholders in braces unexpanded; no title or page
    // number is filled in at this level.
    EXPECT_EQ(P.HeaderText(), "{$TITLE}||Page {$PAGE}");
    EXPECT_EQ(P.FooterText(), "{$TITLE2}||{$DATETIME}");
    EXPECT_TRUE(P.UseBestWidthForCols());
    EXPECT_FALSE(P.RunInServer());
    // Zero is raised to 1 rather than stored or refused, while an ordinary value such as 75 goes
    // through unchanged.
    P.SetScaleFactor(0);
    EXPECT_EQ(P.ScaleFactor(), 1);
    P.SetScaleFactor(75);
    EXPECT_EQ(P.ScaleFactor(), 75);
}

TEST(ExporterProperties, NumberFormatFollowsTheLocaleAndTheOwnersState)
{
    TDecimalSeparatorScope Comma(',');
    TComponent Owner(nullptr);
    TExporterProperties P(&Owner);
    EXPECT_EQ(P.NumberFormat(), "# ##0,00");
    // The setter turns the locale's comma into a point for storage and the getter turns it back,
    // so "0,000" is held as "0.000" and read as "0,000".
    P.SetNumberFormat("0,000");
    EXPECT_EQ(P.StoredNumberFormat(), "0.000");
    EXPECT_EQ(P.NumberFormat(), "0,000");

    // While the owner is being written the getter hands out the stored form, which keeps the
    // streamed text independent of the separator in force on the writing machine.
    Owner.SetStateFlag(csWriting, true);
    EXPECT_EQ(P.NumberFormat(), "0.000");
    Owner.SetStateFlag(csWriting, false);
    // Text that arrives while the owner is loading is in stored form already, so the point is kept
    // although a comma is in force.
    Owner.SetStateFlag(csLoading, true);
    P.SetNumberFormat("0.0");
    EXPECT_EQ(P.StoredNumberFormat(), "0.0");
    Owner.SetStateFlag(csLoading, false);

    // Without an owner there is no component state to consult and neither direction converts:
    // "0,5" is stored with its comma, and "0.5" is read with its point under a comma locale.
    TExporterProperties Ownerless(nullptr);
    Ownerless.SetNumberFormat("0,5");
    EXPECT_EQ(Ownerless.StoredNumberFormat(), "0,5");
    Ownerless.SetNumberFormat("0.5");
    EXPECT_EQ(Ownerless.NumberFormat(), "0.5");
}

// Logs the setters Assign goes through.
class TLoggingProperties : public TExporterProperties
{
public:
    TLoggingProperties() : TExporterProperties(nullptr) {}
    std::vector<std::string> Log;

    // The overrides log first and then call the base, so the value is still stored and the getters
    // can be checked after Assign. Properties without an override here, such as ExporterIndex and
    // FileName, leave no trace in the log.
    void SetNumberFormat(std::string_view V) override
    {
        Log.push_back("NumberFormat");
        TExporterProperties::SetNumberFormat(V);
    }
    void SetWordWrap(bool V) override { Log.push_back("WordWrap"); TExporterProperties::SetWordWrap(V); }
    void SetLandscape(bool V) override { Log.push_back("Landscape"); TExporterProperties::SetLandscape(V); }
    void SetAsCube(bool V) override { Log.push_back("AsCube"); TExporterProperties::SetAsCube(V); }
    void SetPrintColors(bool V) override { Log.push_back("PrintColors"); TExporterProperties::SetPrintColors(V); }
    void SetExportColors(bool V) override { Log.push_back("ExportColors"); TExporterProperties::SetExportColors(V); }
    void SetBorderAround(bool V) override { Log.push_back("BorderAround"); TExporterProperties::SetBorderAround(V); }
    void SetGridMode(TExporterGridMode V) override { Log.push_back("GridMode"); TExporterProperties::SetGridMode(V); }
    void SetFitToWidth(bool V) override { Log.push_back("FitToWidth"); TExporterProperties::SetFitToWidth(V); }
    void SetScaleFactor(int V) override { Log.push_back("ScaleFactor"); TExporterProperties::SetScaleFactor(V); }
    void SetPageOrder(TExpPageOrder V) override { Log.push_back("PageOrder"); TExporterProperties::SetPageOrder(V); }
    void SetHeaderPage(bool V) override { Log.push_back("HeaderPage"); TExporterProperties::SetHeaderPage(V); }
    void SetTitle(std::string_view V) override { Log.push_back("Title"); TExporterProperties::SetTitle(V); }
    void SetTitle2(std::string_view V) override { Log.push_back("Title2"); TExporterProperties::SetTitle2(V); }
    void SetHeaderText(std::string_view V) override
    {
        Log.push_back("HeaderText");
        TExporterProperties::SetHeaderText(V);
    }
    void SetFooterText(std::string_view V) override
    {
        Log.push_back("FooterText");
        TExporterProperties::SetFooterText(V);
    }
};

TEST(ExporterProperties, AssignGoesThroughTheSettersInOrder)
{
    TExporterProperties Source(nullptr);
    Source.SetExporterIndex(3);
    Source.SetFileName("a.csv");
    Source.SetMailTo("ops@example.org");
    Source.SetActionOpen(true);
    Source.SetActionMailTo(true);
    Source.SetNumberFormat("0.0");
    Source.SetWordWrap(true);
    Source.SetGridMode(tgmNone);
    Source.SetTitle("T");
    Source.SetTitle2("T2");
    Source.SetRunInServer(true);
    Source.SetUseBestWidthForCols(false);

    TLoggingProperties Target;
    Target.Assign(&Source);
    // Setters run even for values the source never changed: Landscape and PageOrder are logged
    // though Source leaves them alone. Comparing the whole vector makes a skipped, repeated or
    // reordered call fail, for instance GridMode moving away from the last place.
    EXPECT_EQ(Target.Log, (std::vector<std::string>{"NumberFormat", "PrintColors", "ExportColors", "WordWrap",
                                                    "HeaderPage", "Landscape", "AsCube", "BorderAround",
                                                    "FitToWidth", "PageOrder", "ScaleFactor", "Title", "Title2",
                                                    "HeaderText", "FooterText", "GridMode"}));
    // The index, file name, mail address and action flags have no logging override, so the getters
    // are what shows that Assign copied them.
    EXPECT_EQ(Target.ExporterIndex(), 3);
    EXPECT_EQ(Target.FileName(), "a.csv");
    EXPECT_EQ(Target.MailTo(), "ops@example.org");
    EXPECT_TRUE(Target.ActionOpen());
    EXPECT_TRUE(Target.ActionMailTo());
    EXPECT_EQ(Target.NumberFormat(), "0.0");
    EXPECT_TRUE(Target.WordWrap());
    EXPECT_EQ(Target.GridMode(), tgmNone);
    EXPECT_EQ(Target.Title2(), "T2");
    EXPECT_TRUE(Target.RunInServer());
    EXPECT_FALSE(Target.UseBestWidthForCols());

    // Anything else is ignored.
    Target.Log.clear();
    TPersistent Other;
    Target.Assign(&Other);
    // The log was emptied just before this Assign, so an entry found now could only come from the
    // foreign object.
    EXPECT_TRUE(Target.Log.empty());
}

// Values are moved off their defaults before Clear, which lets the checks afterwards tell a
// property that was kept from one that was reset.
TEST(ExporterProperties, ClearKeepsTheTargetAndTheTitles)
{
    TExporterProperties P(nullptr);
    P.SetExporterIndex(2);
    P.SetFileName("f");
    P.SetMailTo("m");
    P.SetActionOpen(true);
    P.SetActionMailTo(true);
    P.SetTitle("T");
    P.SetTitle2("T2");
    P.SetAsCube(true);
    P.SetUseBestWidthForCols(false);
    P.SetRunInServer(true);
    P.SetNumberFormat("0");
    P.SetWordWrap(true);
    P.SetLandscape(false);
    P.SetScaleFactor(50);
    P.SetGridMode(tgmNone);
    P.SetHeaderText("H");
    P.Clear();
    EXPECT_EQ(P.ExporterIndex(), 2);
    EXPECT_EQ(P.FileName(), "f");
    EXPECT_EQ(P.MailTo(), "m");
    EXPECT_TRUE(P.ActionOpen() && P.ActionMailTo() && P.AsCube() && P.RunInServer());
    EXPECT_EQ(P.Title(), "T");
    EXPECT_EQ(P.Title2(), "T2");
    // Kept like the target: a new object has true here, so false shows that Clear left the
    // property alone.
    EXPECT_FALSE(P.UseBestWidthForCols());
    // From here on the layout settings are back at the values of a new object, for example the
    // scale goes from 50 to 100 and the grid from tgmNone to tgmFullGrid.
    EXPECT_EQ(P.NumberFormat(), "# ##0.00");
    EXPECT_FALSE(P.WordWrap());
    EXPECT_TRUE(P.Landscape());
    EXPECT_EQ(P.ScaleFactor(), 100);
    EXPECT_EQ(P.GridMode(), tgmFullGrid);
    EXPECT_EQ(P.HeaderText(), "{$TITLE}||Page {$PAGE}");
}

// A component that stores its export settings.
class TExportHolder : public TComponent
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }

    // Passes itself as the owner of the settings, so the number format getter can see this
    // component's state flags while it is being stored.
    explicit TExportHolder(TComponent* AOwner) : TComponent(AOwner), FExporter(this) {}
    // The settings object stays a member of the holder; the cast lets a const getter hand it out
    // for changes, and callers must not delete it.
    TExporterProperties* Exporter() const { return const_cast<TExporterProperties*>(&FExporter); }
    // Copies into the embedded object instead of taking over the pointer, so Value remains with
    // the caller.
    void SetExporter(TExporterProperties* Value) { FExporter.Assign(Value); }

private:
    TExporterProperties FExporter;
};

constexpr TTypeInfo ExporterPropertiesType = MakeClassType("TExporterProperties", &TExporterProperties::ClassInfo);
// The property name given here becomes the prefix of the nested entries in the stored text, as in
// Exporter.ScaleFactor.
constexpr TPropInfo HolderProps[] = {
    Property<&TExportHolder::Exporter, &TExportHolder::SetExporter>("Exporter", ExporterPropertiesType),
};
// With constinit the table is filled at compile time, so it is ready whatever order the dynamic
// initialisers of other units run in.
constinit const TClassInfo TExportHolder::ClassInfo =
    MakeClassInfo<TExportHolder>("TExportHolder", &TComponent::ClassInfo, HolderProps);

// Writes the component in binary form to memory and converts those bytes to text. The length is
// passed along because binary data may contain zero bytes, at which a plain C string would end.
std::string StoredText(TComponent& Component)
{
    TMemoryStream Binary;
    WriteComponent(Binary, &Component);
    return ObjectBinaryToText(std::string(Binary.Memory(), static_cast<std::size_t>(Binary.Size())));
}

TEST(ExporterProperties, TheStoredDescriptionLeavesOutDefaultsAndTitles)
{
    // With a comma in force, the '0.0' expected further down can only come from the conversion to
    // the stored form, since the test sets "0,0".
    TDecimalSeparatorScope Comma(',');
    TExportHolder Holder(nullptr);
    Holder.SetName("Holder");
    Holder.Exporter()->SetTitle("Title never stored");
    Holder.Exporter()->SetTitle2("Nor this one");
    // ExporterIndex is written even at 0, the value of a new object. Both titles are missing
    // although they were set, so a reader of the stored text cannot get them back.
    EXPECT_EQ(StoredText(Holder), "object Holder: TExportHolder\r\n"
                                  "  Exporter.ExporterIndex = 0\r\n"
                                  "end\r\n");

    // The output follows the property order and not the order of these calls: NumberFormat is set
    // before FileName but listed after it.
    Holder.Exporter()->SetNumberFormat("0,0");
    Holder.Exporter()->SetFileName("out.csv");
    Holder.Exporter()->SetLandscape(false);
    Holder.Exporter()->SetGridMode(tgmSimpleFrame);
    Holder.Exporter()->SetScaleFactor(80);
    Holder.Exporter()->SetFooterText("{$PAGE}");
    EXPECT_EQ(StoredText(Holder), "object Holder: TExportHolder\r\n"
                                  "  Exporter.ExporterIndex = 0\r\n"
                                  "  Exporter.FileName = 'out.csv'\r\n"
                                  "  Exporter.NumberFormat = '0.0'\r\n"
                                  "  Exporter.Landscape = False\r\n"
                                  "  Exporter.GridMode = tgmSimpleFrame\r\n"
                                  "  Exporter.ScaleFactor = 80\r\n"
                                  "  Exporter.FooterText = '{$PAGE}'\r\n"
                                  "end\r\n");
}

TEST(ExporterTokens, HexTokens)
{
    // A character that is no upper-case hex digit counts as zero in its own place: 0000001G gives
    // 0x10, and 000000ff gives 0. A wrong length voids the whole token, as the nine characters of
    // 000000FF0 show: they give 0, where the first eight alone would give 255.
    const struct { std::string_view Token; std::uint32_t Value; } Cases[] = {
        {"000000", 0},           {"000000FF", 255},        {"000000ff", 0},
        {"FFFFFFFF", 0xFFFFFFFF}, {"0000001G", 0x10},       {"000000FF0", 0},
        {"", 0},                  {"12345678", 0x12345678},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Token);
        EXPECT_EQ(HexTokenToInt(C.Token), C.Value);
    }
    EXPECT_EQ(HexTokenToColor("00FF8000"), 0x00FF8000);
    EXPECT_EQ(ColorToHexToken(0x00FF8000), "00FF8000");
    EXPECT_EQ(ColorToHexToken(0), "00000000");
    // A system colour is resolved to its actual value before it is written. Index 15 is the button
    // face in the Windows API, and the expected text is computed here because that value depends
    // on the system.
    EXPECT_EQ(ColorToHexToken(clBtnFace), Format("%.8X", {static_cast<long long>(GetSysColor(15))}));
    EXPECT_EQ(FontStyleToHexToken({}), "00000000");
    // The styles are bits: bold 1, italic 2, underline 4 and strike-out 8. Bold with underline is
    // 1 + 4 = 5, and the four together make 15, written as F.
    EXPECT_EQ(FontStyleToHexToken({fsBold, fsUnderline}), "00000005");
    EXPECT_EQ(FontStyleToHexToken({fsBold, fsItalic, fsUnderline, fsStrikeOut}), "0000000F");
    // The low four bits decide: in F6 the 6 is 2 + 4, italic and underline, and the F above it is
    // ignored.
    EXPECT_TRUE(HexTokenToFontStyle("000000F6") == (TFontStyles{fsItalic, fsUnderline}));
    EXPECT_EQ(HexTokenDigit('a'), 0);
    EXPECT_EQ(HexTokenDigit('F'), 15);
}

TEST(ExporterTokens, DelimitNumber)
{
    TDecimalSeparatorScope Point('.');
    EXPECT_EQ(DelimitNumber('"', 1.5), "\"1.5\"");
    // A third comes out with fifteen significant digits, while the whole number after it has no
    // decimal part at all.
    EXPECT_EQ(DelimitNumber('#', 1.0 / 3), "#0.333333333333333#");
    EXPECT_EQ(DelimitNumber('#', 12), "#12#");
    // Changing the separator directly is fine inside the scope, because Point still restores the
    // value it saved at the start.
    FormatSettings().DecimalSeparator = ',';
    EXPECT_EQ(DelimitNumber('"', -2.25), "\"-2,25\"");
}

// ---------------------------------------------------------------- exporters

class TRankedExporter : public TExporterSupport
{
public:
    // These overrides give neutral answers where a real exporter would describe itself. Without
    // them DisplayTitle and FileFilter would raise EAbstractError, as a bare TExporterSupport does
    // further down.
    std::string DisplayTitle() const override { return ClassName(); }
    TExporterActions SupportedActions() const override { return {}; }
    std::string FileFilter() const override { return Filter; }
    void GetWorkBookName(std::string_view, TStrings*) const override {}
    std::string GetHeaderFooterHint() const override { return {}; }
    std::string Filter;
};

// A different Rank makes a different class with its own ClassInfo address. The manager tests
// compare those addresses, since the class name is TRanked for every rank.
template <int Rank>
class TRanked : public TRankedExporter
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    int ExporterRank() const override { return Rank; }
};
// The parent named here is TExporterSupport, because TRankedExporter in between has no class info
// of its own.
template <int Rank>
constinit const TClassInfo TRanked<Rank>::ClassInfo =
    MakeClassInfo<TRanked<Rank>>("TRanked", &TExporterSupport::ClassInfo);

using TLowExporter = TRanked<1>;
using THighExporter = TRanked<5>;
using TMiddleExporter = TRanked<3>;

TEST(ExporterManager, HighestRankFirst)
{
    TExporterManager Manager;
    // No default is set yet, so an index outside the list has nothing to fall back on and gives
    // null.
    EXPECT_EQ(Manager.getItem(-1), nullptr);
    Manager.DefaultExporter = &TMiddleExporter::ClassInfo;
    // Registered with ranks 1, 5 and 3, so neither the order of registration nor its reverse would
    // give the expected 5, 3, 1.
    Manager.RegisterExporter(&TLowExporter::ClassInfo);
    Manager.RegisterExporter(&THighExporter::ClassInfo);
    Manager.RegisterExporter(&TMiddleExporter::ClassInfo);
    EXPECT_EQ(Manager.getItem(0), &THighExporter::ClassInfo);
    EXPECT_EQ(Manager.getItem(1), &TMiddleExporter::ClassInfo);
    EXPECT_EQ(Manager.getItem(2), &TLowExporter::ClassInfo);
    // Index 3 is one past the end and -1 lies before the start; both now give DefaultExporter
    // instead of failing.
    EXPECT_EQ(Manager.getItem(3), &TMiddleExporter::ClassInfo);
    EXPECT_EQ(Manager.getItem(-1), &TMiddleExporter::ClassInfo);
    // TComponent does not descend from the exporter base, so the manager refuses it with an
    // exception.
    EXPECT_THROW(Manager.RegisterExporter(&TComponent::ClassInfo), EInvalidCast);
    ASSERT_NE(GlbExporterManager, nullptr);
    EXPECT_EQ(GlbExporterManager->Count(), 0);
}

TEST(ExporterSupport, HoldsItsOwnFirstReference)
{
    auto* Exporter = new TLowExporter;
    // A new exporter already counts 1 without an interface pointer to it. The temporary reference
    // raises that to 2 and drops it to 1 again, so the object survives the inner block.
    EXPECT_EQ(Exporter->RefCount(), 1);
    {
        TIntfPtr<IInterface> Ref(Exporter);
        EXPECT_EQ(Exporter->RefCount(), 2);
    }
    EXPECT_EQ(Exporter->RefCount(), 1);
    EXPECT_EQ(Exporter->DefaultPercent(), 100);
    EXPECT_TRUE(Exporter->CanUseInServerMode());
    // Gives up the first reference. The count reaches 0, and Exporter must not be used after this.
    EXPECT_EQ(Exporter->Release(), 0);

    // The bare base class can be created, so a missing override shows up when the member is called
    // and not when the program is compiled.
    TExporterSupport* Base = new TExporterSupport;
    EXPECT_THROW(Base->DisplayTitle(), EAbstractError);
    EXPECT_THROW(Base->FileFilter(), EAbstractError);
    EXPECT_THROW(Base->Open("f", nullptr, nullptr, false), EAbstractError);
    Base->Release();
}

TEST(ExporterSupport, FileExt)
{
    // The extension runs from the first dot after the bar to the end of the filter. A list of
    // masks is therefore not split, and *.xls;*.xlsx gives .xls;*.xlsx. A dot before the bar does
    // not count, and with no bar, or no dot behind it, the result is empty.
    const struct { std::string_view Filter, Ext; } Cases[] = {
        {"Text files (*.txt)|*.txt", ".txt"}, {"Excel|*.xls;*.xlsx", ".xls;*.xlsx"}, {"No bar", ""},
        {"Anything|*", ""},                   {"|.csv", ".csv"},                     {"a.b|c", ""},
    };
    auto* Exporter = new TLowExporter;
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Filter);
        Exporter->Filter = C.Filter;
        EXPECT_EQ(Exporter->FileExt(), C.Ext);
    }
    Exporter->Release();
}

// A page writer that records what closing did.
class TFileExporter : public TRankedExporter, public IExporter
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }

    TFileExporter() : FProps(nullptr) {}
    // Two base classes lead to the reference counting methods. Sending both through
    // TRankedExporter keeps one count for the object, whichever interface is held.
    int _AddRef() override { return TRankedExporter::_AddRef(); }
    int _Release() override { return TRankedExporter::_Release(); }

    void FinishFile(std::string_view FileName) override { Log.push_back("FinishFile " + std::string(FileName)); }
    void PrintFile() override { Log.push_back("PrintFile"); }

    // The interface demands the members from here on, but neutral answers are enough: the tests
    // look at the log, the mails and the opened files.
    IInterface* QueryObject() override { return nullptr; }
    bool QueryFlagA() override { return true; }
    bool QueryFlagB() override { return true; }
    std::string QueryText() override { return {}; }
    // Points into the exporter itself, so the settings live exactly as long as the exporter does.
    TExporterProperties* Properties() override { return &FProps; }
    void SetProperties(TExporterProperties* Value) override { FProps.Assign(Value); }
    double PrintableWidth() override { return 0; }
    int PrintableWidthPixels() override { return 0; }
    double UserPageWidth() override { return 0; }
    void SetUserPageWidth(double) override {}
    std::string TableFormat() override { return {}; }
    void SetTableFormat(std::string_view) override {}
    int LineNumber() override { return 0; }
    void SetFontStyle(TFontStyles) override {}
    void WriteHeaderPage(TStrings*) override {}
    void WriteTableColumns(std::string_view) override {}
    void WriteTableLine(std::string_view, bool) override {}
    bool EndOfPage() override { return false; }
    int NewLine() override { return 0; }
    void NewDocumentPage() override {}
    void HorizontalPageBreak() override {}
    void StartLineHeader() override {}
    void EndLineHeader() override {}
    void SignalA() override {}
    void SignalB() override {}
    void BeginDoc() override {}
    void EndDoc() override {}
    void ColumnHeader() override {}
    void AutoFit() override {}
    int GetAdjustedScaleFactor() override { return 100; }
    void DrawBorderAround() override {}
    std::string RowBackColorToken(TColor) override { return {}; }
    std::string RowTextColorToken(TColor) override { return {}; }
    std::string CellBackColorToken(TColor) override { return {}; }
    std::string CellTextColorToken(TColor) override { return {}; }
    std::string FontStyleToken(TFontStyles) override { return {}; }
    std::string EmptyToken() override { return {}; }
    std::string IndentToken(double) override { return {}; }

    std::vector<std::string> Log;

private:
    TExporterProperties FProps;
};
constinit const TClassInfo TFileExporter::ClassInfo =
    MakeClassInfo<TFileExporter>("TFileExporter", &TExporterSupport::ClassInfo);

// Holds copies of one mail call's arguments. The texts arrive as string views, which need not stay
// valid once the call has returned.
struct TSentMail
{
    std::string To, CC, From, Subject, Body;
    TMailSupportFeatures Options;
    std::vector<std::string> Files;
};

class TRecordingMail : public TMailSupport
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }

    // Keeps a reference to the caller's vector, which has to outlive this object. The fixture sees
    // to that by clearing the manager in TearDown, before its Sent member is destroyed.
    explicit TRecordingMail(std::vector<TSentMail>& Sent) : FSent(Sent) {}
    // Offers both dialog and silent sending, so the option recorded later reflects the exporter's
    // choice and not a limit of this mail support.
    TMailSupportFeatures Features() override { return {msfDialog, msfSilent, msfSmtp, msfMapi}; }
    bool SendMailTo(std::string_view To, std::string_view CC, std::string_view From, std::string_view Subject,
                    std::string_view Body, std::string_view, std::string&, TMailSupportFeatures iOptions,
                    TMailAttachementList* Files) override
    {
        TSentMail Mail{std::string(To), std::string(CC), std::string(From), std::string(Subject),
                       std::string(Body), iOptions, {}};
        // A null list is accepted and leaves Mail.Files empty.
        for (int I = 0; Files && I < Files->Count(); ++I)
            Mail.Files.push_back(Files->getItem(I)->FileName());
        FSent.push_back(Mail);
        return true;
    }

private:
    std::vector<TSentMail>& FSent;
};
constinit const TClassInfo TRecordingMail::ClassInfo =
    MakeClassInfo<TRecordingMail>("TRecordingMail", &TObject::ClassInfo);

// Sets up an exporter that mails on closing, with two names in its one file name property. A mail
// support is added by the single test that needs it, because another checks the behaviour without
// one.
class ExporterClose : public testing::Test
{
protected:
    void SetUp() override
    {
        Exporter = new TFileExporter;
        Exporter->SetTerminateActions({eeaMailTo});
        Props().SetMailTo("ops@example.org");
        Props().SetFileName("a.csv,b.csv");
        Props().SetTitle("Sales");
        Props().SetTitle2("Sales of the week");
    }
    void TearDown() override
    {
        // Takes the mail supports out of the shared manager; one left behind would send mail in a
        // later test and keep a dangling reference to Sent.
        GlbMailManager->Clear();
        Exporter->Release();
    }
    TExporterProperties& Props() { return *Exporter->Properties(); }
    void AddMailSupport() { GlbMailManager->RegisterMailSupport(new TRecordingMail(Sent)); }

    TFileExporter* Exporter = nullptr;
    std::vector<TSentMail> Sent;
};

TEST_F(ExporterClose, MailsTheFiles)
{
    AddMailSupport();
    // The attachments come from the FileName property, split at the comma, and not from this
    // argument: Close is given a.csv alone, yet b.csv is sent too.
    Exporter->Close("a.csv");
    ASSERT_EQ(Sent.size(), 1u);
    EXPECT_EQ(Sent[0].To, "ops@example.org");
    EXPECT_EQ(Sent[0].CC, "");
    EXPECT_EQ(Sent[0].From, "");
    EXPECT_EQ(Sent[0].Subject, "Sales");
    EXPECT_EQ(Sent[0].Body, "Sales of the week");
    EXPECT_EQ(Sent[0].Files, (std::vector<std::string>{"a.csv", "b.csv"}));
    EXPECT_TRUE(Sent[0].Options.Contains(msfDialog));
    EXPECT_FALSE(Sent[0].Options.Contains(msfSilent));

    // On a server nobody can answer a dialog, so the same call now asks for silent sending.
    Props().SetRunInServer(true);
    Exporter->Close("a.csv");
    ASSERT_EQ(Sent.size(), 2u);
    EXPECT_TRUE(Sent[1].Options.Contains(msfSilent));
    EXPECT_FALSE(Sent[1].Options.Contains(msfDialog));

    // With an empty address the mail step is skipped without an exception, and the count stays at
    // 2.
    Props().SetMailTo("");
    Exporter->Close("a.csv");
    EXPECT_EQ(Sent.size(), 2u);
}

TEST_F(ExporterClose, WithoutMailSupportTheReportIsRaised)
{
    try {
        Exporter->Close("a.csv");
        ADD_FAILURE() << "no exception";
    } catch (const Exception& E) {
        // The handler would also catch descendants, so the class name is checked to pin the exact
        // type.
        EXPECT_STREQ(E.ClassName(), "Exception");
        // The message gives the address, then the cause, then a closing line break. The two spaces
        // before the colon belong to the expected text.
        EXPECT_EQ(E.Message(), "Envoi externe sur ops@example.org  : Exception Aucun support de messagerie "
                               "compatible n'est installé\r\n");
    }
}

TEST_F(ExporterClose, PrintsFinishesAndOpensInOrder)
{
    TRecordingShellOpener Opener;
    Exporter->SetTerminateActions({eeaPrint, eeaOpen});
    Exporter->Close("/tmp/report.pdf");
    // Printing comes before the file is finished. The opener records in a list of its own, so its
    // entry is compared separately.
    EXPECT_EQ(Exporter->Log, (std::vector<std::string>{"PrintFile", "FinishFile /tmp/report.pdf"}));
    EXPECT_EQ(Opener.Opened, std::vector<std::string>{"/tmp/report.pdf"});

    Exporter->Log.clear();
    // FinishFile runs even with no action requested, whereas printing and opening do not; Opened
    // still holds the one entry from the first call.
    Exporter->SetTerminateActions({});
    Exporter->Close("x");
    EXPECT_EQ(Exporter->Log, std::vector<std::string>{"FinishFile x"});
    EXPECT_EQ(Opener.Opened.size(), 1u);
}

} // namespace
