#include "forms.h"

#include "dialogs.h"
#include "clipbrd.h"
#include "controls_p.h"
#include "guitest.h"
#include "menus.h"

#include "sysutils.h"
#include "ustring.h"

#include <algorithm>

#include <stdexcept>

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

TEST(Application, HandleExceptionShowsTheMessageInTheErrorBox)
{
    TScriptedDialogs Dialogs;
    const struct { const char* Name; std::function<void()> Raise; std::vector<std::string> Errors; } Cases[] = {
        {"Exception", [] { throw EConvertError("'x' is not a valid integer value"); },
         {"'x' is not a valid integer value"}},
        {"std::exception", [] { throw std::runtime_error("disk full"); }, {"disk full"}},
        {"EAbort is silent", [] { throw EAbort("Operation aborted"); }, {}},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        Dialogs.Clear();
        RunHandler(C.Raise);
        EXPECT_EQ(Dialogs.Errors(), C.Errors);
    }
}

// The characters of a UTF-8 text.
std::size_t CharacterCount(std::string_view S)
{
    return static_cast<std::size_t>(std::count_if(S.begin(), S.end(), [](char C) {
        return (static_cast<unsigned char>(C) & 0xC0) != 0x80;
    }));
}

// The count of "... (N caractères de plus)" at the end of a bounded text,
// or -1.
long long LeftOut(const std::string& Text)
{
    const std::string End = " caractères de plus)";
    const std::size_t Open = Text.rfind(" ... (");
    if (Open == std::string::npos || Text.size() < End.size() ||
        Text.compare(Text.size() - End.size(), End.size(), End) != 0)
        return -1;
    return std::stoll(Text.substr(Open + 6, Text.size() - End.size() - Open - 6));
}

TEST(Application, AHugeErrorTextShowsABoundedBox)
{
    TScriptedDialogs Dialogs;
    const std::string Fault = "Erreur du serveur : " + std::string(10 * 1024 * 1024, 'x');
    RunHandler([&] { throw Exception(Fault); });
    ASSERT_EQ(Dialogs.Errors().size(), 1u);
    const std::string Shown = Dialogs.Errors()[0];
    EXPECT_LE(CharacterCount(Shown), static_cast<std::size_t>(MaxBoxChars));
    EXPECT_EQ(Shown.rfind("Erreur du serveur : xxx", 0), 0u);
    const std::size_t Kept = CharacterCount(Shown.substr(0, Shown.rfind(" ... (")));
    EXPECT_EQ(static_cast<std::size_t>(LeftOut(Shown)), Fault.size() - Kept) << "the size of the rest";

    // Messages and questions are bounded alike.
    Dialogs.Clear();
    ShowMessage(Fault);
    MessageDlg(Fault, mtError, {mbOK});
    ASSERT_EQ(Dialogs.Shown().size(), 2u);
    for (const auto& Box : Dialogs.Shown())
        EXPECT_EQ(Box.Text, Shown);
}

TEST(Dialogs, BoxTextKeepsTheBeginningWithinItsBounds)
{
    std::string ManyLines;
    for (int I = 1; I <= 100; ++I)
        ManyLines += "ligne " + std::to_string(I) + "\n";
    std::string Accents;
    for (int I = 0; I < 3000; ++I)
        Accents += "é";
    const struct { const char* Name; std::string Text; bool Whole; } Cases[] = {
        {"short", "Serveur injoignable", true},
        {"empty", "", true},
        {"as many characters as a box shows", std::string(MaxBoxChars, 'a'), true},
        {"one more", std::string(MaxBoxChars + 1, 'a'), false},
        {"as many lines as a box shows", std::string(MaxBoxLines - 1, '\n') + "fin", true},
        {"many short lines", ManyLines, false},
        {"two-byte characters", Accents, false},
        {"ending in blanks at the cut", std::string(MaxBoxChars - 60, 'a') + std::string(3000, ' '), false},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        const std::string Shown = BoxText(C.Text);
        if (C.Whole) {
            EXPECT_EQ(Shown, C.Text);
            continue;
        }
        EXPECT_TRUE(IsValidUtf8(Shown));
        EXPECT_LE(CharacterCount(Shown), static_cast<std::size_t>(MaxBoxChars));
        EXPECT_LE(std::count(Shown.begin(), Shown.end(), '\n') + 1, MaxBoxLines);
        const std::string Kept = Shown.substr(0, Shown.rfind(" ... ("));
        EXPECT_EQ(C.Text.rfind(Kept, 0), 0u) << "the text's beginning";
        EXPECT_FALSE(Kept.empty());
        EXPECT_NE(Kept.back(), ' ');
        EXPECT_EQ(static_cast<std::size_t>(LeftOut(Shown)), CharacterCount(C.Text) - CharacterCount(Kept));
        EXPECT_EQ(BoxText(Shown), Shown) << "a bounded text stays as it is";
    }
}

TEST(Dialogs, BoxTextCountsMalformedBytesAsShownAndKeepsLettersWithTheirMarks)
{
    std::string Stray;  // 1 MB of continuation bytes without a lead byte
    for (int I = 0; I < 1024 * 1024; ++I)
        Stray += static_cast<char>(0x80 + I % 64);
    const auto Repeat = [](std::string_view Unit, int Count) {
        std::string Text;
        for (int I = 0; I < Count; ++I)
            Text += Unit;
        return Text;
    };
    const struct { const char* Name; std::string Text; std::string_view Letter; } Cases[] = {
        {"stray continuation bytes", Stray, {}},
        {"cut sequences", Repeat("ab\xE2\x82", 2000), {}},
        {"a combining accent", Repeat("e\xCC\x81", 3000), "e\xCC\x81"},
        {"two marks on a letter", "x" + Repeat("a\xCC\x81\xCC\xA3", 2000), "a\xCC\x81\xCC\xA3"},
        {"joined emoji", Repeat("\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB", 2000),
         "\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        const std::string Shown = BoxText(C.Text);
        ASSERT_NE(Shown, C.Text) << "bounded";
        EXPECT_TRUE(IsValidUtf8(Shown));
        EXPECT_LE(CodePointCount(Shown), static_cast<std::size_t>(MaxBoxChars));
        EXPECT_EQ(BoxText(Shown), Shown) << "a bounded text stays as it is";
        const std::string Kept = Shown.substr(0, Shown.rfind(" ... ("));
        ASSERT_FALSE(Kept.empty());
        // The count of what was left out, in characters as the box shows them.
        EXPECT_EQ(static_cast<std::size_t>(LeftOut(Shown)),
                  CodePointCount(SanitizeUtf8(C.Text)) - CodePointCount(Kept));
        if (!C.Letter.empty()) {
            EXPECT_TRUE(Kept.ends_with(C.Letter)) << "a letter is kept whole with its marks";
            EXPECT_EQ(C.Text.rfind(Kept, 0), 0u);
        }
    }
}

TEST(Dialogs, TheRealErrorBoxShowsABoundedTextUnderItsWholeTitle)
{
    const std::string Fault(10 * 1024 * 1024, 'x');
    Application->SetTitle("Moniteur");
    QString Text;
    Qt::WindowFlags Flags;
    int Width = 0;
    RunInNextLoop([&] {
        auto* Box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(Box, nullptr);
        Text = Box->text();
        Flags = Box->windowFlags();
        Width = Box->width();
        Box->accept();
    });
    RunHandler([&] { throw Exception(Fault); });
    // A run without blanks may break anywhere on screen, and only there.
    const qsizetype Breaks = Text.count(QChar(0x200B));
    EXPECT_GT(Breaks, 0);
    EXPECT_LE(Text.size() - Breaks, MaxBoxChars);
    EXPECT_TRUE(Text.startsWith("xxxx"));
    EXPECT_LE(Width, QApplication::primaryScreen()->availableGeometry().width());
    EXPECT_FALSE(Flags.testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_GE(Width, WindowTitleWidth("Moniteur"));

    // A query whose title is longer than its prompt: the title shows whole.
    const std::string Title = "Création de droit sur l'objet";
    RunInNextLoop([&] {
        auto* Query = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(Query, nullptr);
        Flags = Query->windowFlags();
        Width = Query->width();
        Query->reject();
    });
    std::string Value = "x";
    EXPECT_FALSE(InputQuery(Title, "Nom :", Value));
    EXPECT_FALSE(Flags.testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_FALSE(Flags.testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_GE(Width, WindowTitleWidth(Title));
}

TEST(Application, ErrorBoxIsTitledWithTheApplicationTitle)
{
    TScriptedDialogs Dialogs;
    Application->SetTitle("Moniteur");
    RunHandler([] { throw Exception("Serveur injoignable"); });
    ASSERT_EQ(Dialogs.Shown().size(), 1u);
    EXPECT_EQ(Dialogs.Shown()[0].Title, "Moniteur");
}

TEST(Application, InstalledExceptionHandlerReplacesTheErrorBox)
{
    struct THandler final : TApplication::IExceptionHandler
    {
        void ApplicationException(const std::exception& E) override { Seen = E.what(); }
        std::string Seen;
    } Handler;
    TScriptedDialogs Dialogs;
    Application->SetOnException(&Handler);
    RunHandler([] { throw Exception("boom"); });
    Application->SetOnException(nullptr);
    EXPECT_EQ(Handler.Seen, "boom");
    EXPECT_TRUE(Dialogs.Shown().empty());
}

TEST(Dialogs, FunctionsGoThroughTheService)
{
    TScriptedDialogs Dialogs;
    Dialogs.Answers = {mrYes};
    Dialogs.Queries = {"srv01"};
    EXPECT_EQ(MessageDlg("Supprimer ?", mtConfirmation, {mbYes, mbNo}), mrYes);
    EXPECT_EQ(MessageDlg("Encore ?", mtConfirmation, {mbYes, mbNo}), mrCancel);
    EXPECT_EQ(InputBox("Serveur", "Nom :", "localhost"), "srv01");
    EXPECT_EQ(InputBox("Serveur", "Nom :", "localhost"), "localhost");
    ShowMessage("Fini");
    ASSERT_EQ(Dialogs.Shown().size(), 5u);
    EXPECT_EQ(Dialogs.Shown()[4].Kind, "message");
    EXPECT_EQ(Dialogs.Shown()[4].Text, "Fini");
}

TEST(Dialogs, FilterSplitsIntoDescriptionsAndPatterns)
{
    const auto F = ParseDialogFilter("Text|*.txt|Sources|*.pas;*.inc");
    ASSERT_EQ(F.size(), 2u);
    EXPECT_EQ(F[0].Description, "Text");
    EXPECT_EQ(F[0].Patterns, "*.txt");
    EXPECT_EQ(F[1].Patterns, "*.pas;*.inc");
    EXPECT_TRUE(ParseDialogFilter("").empty());
    try {
        ParseDialogFilter("Text|*.txt|All");
        FAIL() << "no exception";
    } catch (const EConvertError& E) {
        EXPECT_EQ(E.Message(), "Filtre invalide : All");
    }
}

} // namespace

namespace {

TEST(Dialogs, NameFilterShowsThePatternsOnce)
{
    const struct { const char* Description; const char* Patterns; const char* Shown; } Cases[] = {
        {"Fichier text (*.txt)", "*.txt", "Fichier text (*.txt)"},
        {"Fichier text", "*.txt", "Fichier text (*.txt)"},
        {"Sources (*.pas *.inc)", "*.pas;*.inc", "Sources (*.pas *.inc)"},
        {"Sources", "*.pas;*.inc", "Sources (*.pas *.inc)"},
        // Other patterns in the description: the dialog takes the real ones, last.
        {"Text (*.txt)", "*.txt;*.log", "Text (*.txt) (*.txt *.log)"},
        {"", "*.*", " (*.*)"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Description);
        EXPECT_EQ(NameFilter({C.Description, C.Patterns}), C.Shown);
    }
}

TEST(Dialogs, TheFileDialogSpeaksFrenchAndListsEachPatternOnce)
{
    ASSERT_TRUE(InstallQtTranslation("fr")) << "Qt's French translations are not installed";
    QStringList Filters;
    QString LookIn, Accept;
    TSaveDialog Save(nullptr);
    Save.SetFilter("Fichier text (*.txt)|*.txt|Tous|*.*");
    RunInNextLoop([&] {
        auto* Dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(Dialog, nullptr);
        Filters = Dialog->nameFilters();
        LookIn = Dialog->labelText(QFileDialog::LookIn);
        if (auto* Button = Dialog->findChild<QDialogButtonBox*>()) {
            if (QPushButton* B = Button->button(QDialogButtonBox::Cancel))
                Accept = B->text();
        }
        Dialog->reject();
    });
    EXPECT_FALSE(Save.Execute());
    EXPECT_EQ(Filters, (QStringList{"Fichier text (*.txt)", "Tous (*.*)"}));
    EXPECT_EQ(LookIn.toStdString(), "Voir dans :");
    EXPECT_EQ(Accept.toStdString(), "Annuler");
    // Taken away again, for the tests that follow.
    EXPECT_TRUE(InstallQtTranslation(""));
    EXPECT_EQ(QCoreApplication::translate("QFileDialog", "Look in:").toStdString(), "Look in:");
}

TEST(Dialogs, FileDialogAsksTheServiceAndKeepsTheChoice)
{
    TScriptedDialogs Dialogs;
    TSaveDialog Save(nullptr);
    Save.SetFilter("Text|*.txt|All|*.*");
    Save.SetDefaultExt("txt");
    Save.SetInitialDir("/tmp");
    Save.SetFileName("trace");
    EXPECT_FALSE(Save.Execute());  // cancelled
    EXPECT_EQ(Save.FileName(), "trace");
    Dialogs.Files = {"/tmp/trace.txt"};
    EXPECT_TRUE(Save.Execute());
    EXPECT_EQ(Save.FileName(), "/tmp/trace.txt");
    ASSERT_EQ(Dialogs.FileRequests.size(), 2u);
    const TFileDialogRequest& R = Dialogs.FileRequests[1];
    EXPECT_TRUE(R.Save);
    EXPECT_EQ(R.Filter, "Text|*.txt|All|*.*");
    EXPECT_EQ(R.DefaultExt, "txt");
    EXPECT_EQ(R.InitialDir, "/tmp");
}

} // namespace

namespace {

TEST(Application, RunEndsOnlyWhenTheMainFormCloses)
{
    auto* Main = new TForm(Application);
    auto* Console = new TForm(Application);
    Application->SetMainForm(Main);
    Application->SetShowMainForm(false);  // a tray program's hidden window
    bool ConsoleHidden = false;
    bool MainShown = true;
    QTimer::singleShot(0, Console->Widget(), [&] {
        MainShown = Main->Visible();
        Console->Show();
        Console->Widget()->close();  // the user closes a console: the loop goes on
        ConsoleHidden = !Console->Visible();
        QTimer::singleShot(0, Main->Widget(), [&] { Main->Close(); });
    });
    Application->Run();
    EXPECT_FALSE(MainShown);
    EXPECT_TRUE(ConsoleHidden);
    EXPECT_TRUE(Application->Terminated());
    Application->SetMainForm(nullptr);
    delete Console;
    delete Main;
}

} // namespace

namespace {

TEST(Clipboard, KeepsText)
{
    Clipboard()->SetAsText("select * from T_USER where ID = 'é'");
    EXPECT_TRUE(Clipboard()->HasText());
    EXPECT_EQ(Clipboard()->AsText(), "select * from T_USER where ID = 'é'");
    Clipboard()->Clear();
    EXPECT_EQ(Clipboard()->AsText(), "");
}

TEST(Menus, ItemWithASubMenuClicksWhenItOpens)
{
    struct THandler
    {
        int Clicks = 0;
        void Clicked(TObject*) { ++Clicks; }
    } Handler;
    TPopupMenu Menu(nullptr);
    auto* Start = new TMenuItem(&Menu);
    Start->SetCaption("Démarrer la trace");
    Start->OnClick = TNotifyEvent(&Handler, &THandler::Clicked);
    Menu.Items()->Add(Start);
    for (int I = 0; I < 2; ++I) {
        auto* Session = new TMenuItem(&Menu);
        Session->SetCaption("session " + std::to_string(I));
        Session->SetRadioItem(true);
        Session->SetTag(I);
        Start->Add(Session);
    }
    ASSERT_NE(Start->QtMenu(), nullptr);
    emit Start->QtMenu()->aboutToShow();
    EXPECT_EQ(Handler.Clicks, 1);
    EXPECT_EQ(Start->Items(1)->Tag(), 1);
    EXPECT_EQ(Menu.Items()->Find("&Démarrer la trace"), Start);
}

} // namespace
