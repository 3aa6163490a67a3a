#include "dialogs.h"
#include "platformtexts.h"

#include "controls_p.h"
#include "forms.h"

#include "format.h"
#include "sysutils.h"
#include "ustring.h"

#include <QApplication>
#include <QEvent>
#include <QFileDialog>
#include <QGridLayout>
#include <QInputDialog>
#include <QLayout>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSpacerItem>
#include <QTranslator>

#include <algorithm>
#include <memory>

namespace {

QString ToQ(std::string_view S)
{
    return QString::fromUtf8(S.data(), static_cast<qsizetype>(S.size()));
}

std::string FromQ(const QString& S)
{
    return S.toUtf8().toStdString();
}

// The last window without modality that had the focus: right after a
// modal window closed (a file dialog, a call's progress window) the window
// manager may not have given the focus back yet, and a box then belongs to
// the window the user was working in, not to the middle of the screen.
QPointer<QWidget>* LastWorkWindow = nullptr;
// Holds the focus watch; freeing it ends the watch.
QObject* FocusWatch = nullptr;

void NoteFocus(QWidget*, QWidget* Now)
{
    if (!Now || !LastWorkWindow)
        return;
    QWidget* Window = Now->window();
    if (!Window->isModal() && Window->windowType() != Qt::Popup && !IsIconStandIn(Window))
        *LastWorkWindow = Window;
}

// The window a box belongs to, and is centred on; none (the screen's
// centre) while only the icon's stand-in is open, which a box centred on it
// would cover.
QWidget* DialogParent()
{
    if (QWidget* Active = QApplication::activeWindow(); Active && !IsIconStandIn(Active))
        return Active;
    if (QWidget* Modal = QApplication::activeModalWidget())
        return Modal;
    if (LastWorkWindow && *LastWorkWindow && (*LastWorkWindow)->isVisible())
        return LastWorkWindow->data();
    return nullptr;
}

// A box's text as its label shows it: a run of characters without a blank
// (a server's dump, an address) may break anywhere, which a label does only
// at blanks and zero-width spaces; one wider than the screen would be cut.
QString BoxLabel(std::string_view Text)
{
    constexpr int LongestRun = 64;
    const QString Source = ToQ(Text);
    QString Shown;
    Shown.reserve(Source.size() + Source.size() / LongestRun);
    int Run = 0;
    for (const QChar C : Source) {
        Run = C.isSpace() ? 0 : Run + 1;
        if (Run > LongestRun && !C.isLowSurrogate()) {
            Shown += QChar(0x200B);
            Run = 1;
        }
        Shown += C;
    }
    return Shown;
}

// The text of a box, bounded, as plain text: what looks like markup in a
// server's message is shown as it stands.
void SetBoxText(QMessageBox& Box, std::string_view Message)
{
    Box.setTextFormat(Qt::PlainText);
    Box.setText(BoxLabel(BoxText(Message)));
}

// Gives a dialog, as it shows, the room its title needs. Qt's boxes size
// themselves from their layouts, made as late as their first show, whatever
// minimum the window is given: the room goes into the layout as a last row.
class TTitleRoom final : public QObject
{
public:
    explicit TTitleRoom(QDialog& Dialog) : QObject(&Dialog) { Dialog.installEventFilter(this); }

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override
    {
        auto* Dialog = qobject_cast<QDialog*>(Watched);
        if (Event->type() != QEvent::Show || !Dialog)
            return false;
        Dialog->removeEventFilter(this);
        const int Width = WindowTitleWidth(FromQ(Dialog->windowTitle()));
        QLayout* Layout = Dialog->layout();
        auto* Room = new QSpacerItem(Width, 0, QSizePolicy::Minimum, QSizePolicy::Minimum);
        if (auto* Grid = qobject_cast<QGridLayout*>(Layout))
            Grid->addItem(Room, Grid->rowCount(), 0, 1, Grid->columnCount());
        else if (Layout)
            Layout->addItem(Room);
        else
            delete Room;
        if (Layout)
            Layout->activate();
        if (Dialog->width() < Width)
            Dialog->resize(Width, Dialog->height());
        // A box that belongs to no window stands in the middle of the
        // screen: Qt centres it on the window that last had the keyboard,
        // which may be the icon's stand-in in its corner.
        if (!Dialog->parentWidget())
            if (const QScreen* Screen = Dialog->screen()) {
                const QSize Size = Dialog->size().expandedTo(Dialog->sizeHint());
                Dialog->move(Screen->availableGeometry().center() - QPoint(Size.width() / 2, Size.height() / 2));
            }
        deleteLater();
        return false;
    }
};

// A dialog of the service: a title bar that shows its title whole, and
// no maximise or minimise button, which a box of fixed size would offer to
// no effect.
void FitToTitle(QDialog& Dialog)
{
    Dialog.setWindowFlags(FixedWindowFlags(Qt::Dialog));
    new TTitleRoom(Dialog);
}

// Qt's dialogs: the service the program runs with.
class TQtDialogService final : public IDialogService
{
public:
    void ShowMessage(std::string_view Title, std::string_view Message) override
    {
        QMessageBox Box(QMessageBox::Information, ToQ(Title), {}, QMessageBox::Ok, DialogParent());
        SetBoxText(Box, Message);
        FitToTitle(Box);
        Box.exec();
    }

    TModalResult MessageDlg(std::string_view Title, std::string_view Message, TMsgDlgType Type,
                            TMsgDlgButtons Buttons) override
    {
        QMessageBox Box(DialogParent());
        Box.setWindowTitle(ToQ(Title));
        SetBoxText(Box, Message);
        switch (Type) {
        case mtWarning: Box.setIcon(QMessageBox::Warning); break;
        case mtError: Box.setIcon(QMessageBox::Critical); break;
        case mtInformation: Box.setIcon(QMessageBox::Information); break;
        case mtConfirmation: Box.setIcon(QMessageBox::Question); break;
        case mtCustom: break;
        }
        struct TButtonText { TMsgDlgBtn Button; const char* Caption; QMessageBox::ButtonRole Role; };
        static constexpr TButtonText Texts[] = {
            {mbYes, "&Oui", QMessageBox::YesRole},          {mbNo, "&Non", QMessageBox::NoRole},
            {mbOK, "OK", QMessageBox::AcceptRole},           {mbCancel, "Annuler", QMessageBox::RejectRole},
            {mbAbort, "&Abandonner", QMessageBox::RejectRole}, {mbRetry, "&Réessayer", QMessageBox::AcceptRole},
            {mbIgnore, "&Ignorer", QMessageBox::AcceptRole}, {mbAll, "&Tous", QMessageBox::YesRole},
            {mbNoToAll, "N&on à tout", QMessageBox::NoRole}, {mbYesToAll, "Oui à &tout", QMessageBox::YesRole},
            {mbHelp, "&Aide", QMessageBox::HelpRole}};
        std::vector<std::pair<QAbstractButton*, TMsgDlgBtn>> Made;
        for (const auto& T : Texts)
            if (Buttons.Contains(T.Button))
                Made.emplace_back(Box.addButton(QString::fromUtf8(T.Caption), T.Role), T.Button);
        FitToTitle(Box);
        Box.exec();
        for (const auto& [Button, Which] : Made)
            if (Box.clickedButton() == Button)
                return ModalResultOf(Which);
        return mrCancel;
    }

    bool InputQuery(std::string_view Caption, std::string_view Prompt, std::string& Value) override
    {
        QInputDialog Dialog(DialogParent());
        Dialog.setWindowTitle(ToQ(Caption));
        Dialog.setLabelText(ToQ(Prompt));
        Dialog.setTextEchoMode(QLineEdit::Normal);
        Dialog.setTextValue(ToQ(Value));
        FitToTitle(Dialog);
        if (Dialog.exec() != QDialog::Accepted)
            return false;
        Value = FromQ(Dialog.textValue());
        return true;
    }

    bool FileDialog(TFileDialogRequest& Request) override
    {
        QFileDialog Dialog(DialogParent(), ToQ(Request.Title), ToQ(Request.InitialDir));
        Dialog.setAcceptMode(Request.Save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
        Dialog.setFileMode(Request.Save ? QFileDialog::AnyFile
                                        : Request.AllowMultiSelect ? QFileDialog::ExistingFiles
                                                                   : QFileDialog::ExistingFile);
        if (!Request.DefaultExt.empty())
            Dialog.setDefaultSuffix(ToQ(Request.DefaultExt));
        QStringList Filters;
        for (const TFilterEntry& F : ParseDialogFilter(Request.Filter))
            Filters << ToQ(NameFilter(F));
        if (!Filters.isEmpty()) {
            Dialog.setNameFilters(Filters);
            const int Index = std::clamp(Request.FilterIndex, 1, static_cast<int>(Filters.size())) - 1;
            Dialog.selectNameFilter(Filters[Index]);
        }
        if (!Request.FileName.empty())
            Dialog.selectFile(ToQ(Request.FileName));
        if (Dialog.exec() != QDialog::Accepted)
            return false;
        Request.Files.clear();
        for (const QString& F : Dialog.selectedFiles())
            Request.Files.push_back(FromQ(F));
        Request.FileName = Request.Files.empty() ? std::string() : Request.Files.front();
        Request.FilterIndex = static_cast<int>(Filters.indexOf(Dialog.selectedNameFilter())) + 1;
        return true;
    }

    void ShowException(std::string_view Title, std::string_view Message) override
    {
        QMessageBox Box(QMessageBox::Critical, ToQ(Title), {}, QMessageBox::Ok, DialogParent());
        SetBoxText(Box, Message);
        FitToTitle(Box);
        Box.exec();
    }
};

IDialogService* DefaultService = nullptr;
IDialogService* CurrentService = nullptr;
std::unique_ptr<QTranslator> QtTranslation;

std::string AppTitle()
{
    return Application ? Application->Title() : std::string();
}

void InitializeDialogs()
{
    DefaultService = new TQtDialogService;
    CurrentService = DefaultService;
    LastWorkWindow = new QPointer<QWidget>;
    if (qApp) {
        FocusWatch = new QObject;
        QObject::connect(qApp, &QApplication::focusChanged, FocusWatch, &NoteFocus);
    }
}

void FinalizeDialogs()
{
    delete std::exchange(FocusWatch, nullptr);
    delete std::exchange(LastWorkWindow, nullptr);
    if (QtTranslation)
        QCoreApplication::removeTranslator(QtTranslation.get());
    QtTranslation.reset();
    CurrentService = nullptr;
    delete std::exchange(DefaultService, nullptr);
}

} // namespace

TModalResult ModalResultOf(TMsgDlgBtn Button)
{
    switch (Button) {
    case mbYes: return mrYes;
    case mbNo: return mrNo;
    case mbOK: return mrOk;
    case mbCancel: return mrCancel;
    case mbAbort: return mrAbort;
    case mbRetry: return mrRetry;
    case mbIgnore: return mrIgnore;
    case mbAll: return mrAll;
    case mbNoToAll: return mrNoToAll;
    case mbYesToAll: return mrYesToAll;
    case mbHelp: return mrNone;
    }
    return mrNone;
}

namespace {

// Whether C belongs to the letter before it as shown: an accent or another
// combining mark, a joiner, an emoji's skin tone or tag.
bool ExtendsLetter(char32_t C)
{
    return QChar::isMark(C) || C == 0x200C || C == 0x200D || (C >= 0x1F3FB && C <= 0x1F3FF) ||
           (C >= 0xE0020 && C <= 0xE007F);
}

} // namespace

std::string BoxText(std::string_view Message)
{
    // The room the note of what was left out takes, its count included.
    constexpr std::size_t NoteRoom = 48;
    // How far the cut goes back to keep a letter with its marks; a longer
    // run of marks is no letter a reader would miss.
    constexpr std::size_t LongestLetter = 64;
    // Characters as a box shows them: each malformed sequence is one U+FFFD.
    std::size_t Chars = 0;
    int Lines = 1;
    std::size_t Cut = std::string_view::npos;
    std::size_t KeptChars = 0;
    std::size_t LetterStart = 0;
    std::size_t LetterChars = 0;
    char32_t Previous = 0;
    for (std::size_t I = 0; I < Message.size();) {
        const std::size_t At = I;
        const char32_t C = NextCodePoint(Message, I);
        if (Cut == std::string_view::npos) {
            if (!ExtendsLetter(C) && Previous != 0x200D) {
                LetterStart = At;
                LetterChars = Chars;
            }
            const bool LastLineEnds = C == '\n' && Lines == MaxBoxLines;
            if (Chars == MaxBoxChars - NoteRoom || LastLineEnds) {
                const bool LetterShort = Chars - LetterChars <= LongestLetter;
                Cut = LetterShort ? LetterStart : At;
                KeptChars = LetterShort ? LetterChars : Chars;
            }
        }
        ++Chars;
        if (C == '\n')
            ++Lines;
        Previous = C;
    }
    if (Chars <= MaxBoxChars && Lines <= MaxBoxLines)
        return std::string(Message);
    std::string_view Kept = Message.substr(0, Cut);
    while (!Kept.empty() && (Kept.back() == ' ' || Kept.back() == '\t' || Kept.back() == '\r' || Kept.back() == '\n')) {
        Kept.remove_suffix(1);
        --KeptChars;
    }
    return SanitizeUtf8(Kept) + " ... (" + std::to_string(Chars - KeptChars) + " caractères de plus)";
}

IDialogService& DialogService()
{
    if (!CurrentService)
        throw EInvalidOperation("Dialogs not initialized");
    return *CurrentService;
}

IDialogService* SetDialogService(IDialogService* Service)
{
    return std::exchange(CurrentService, Service ? Service : DefaultService);
}

void ShowMessage(std::string_view Message)
{
    DialogService().ShowMessage(AppTitle(), BoxText(Message));
}

TModalResult MessageDlg(std::string_view Message, TMsgDlgType Type, TMsgDlgButtons Buttons, int /*HelpCtx*/)
{
    return DialogService().MessageDlg(AppTitle(), BoxText(Message), Type, Buttons);
}

bool InputQuery(std::string_view Caption, std::string_view Prompt, std::string& Value)
{
    return DialogService().InputQuery(Caption, Prompt, Value);
}

std::string InputBox(std::string_view Caption, std::string_view Prompt, std::string_view Default)
{
    std::string Value(Default);
    if (!InputQuery(Caption, Prompt, Value))
        return std::string(Default);
    return Value;
}

std::string NameFilter(const TFilterEntry& Entry)
{
    std::string Patterns = Entry.Patterns;
    std::replace(Patterns.begin(), Patterns.end(), ';', ' ');
    // A description that shows its patterns already keeps them once; the
    // dialog reads the patterns from the last parentheses either way.
    const std::string Shown = "(" + Patterns + ")";
    const std::string& D = Entry.Description;
    if (D.size() >= Shown.size() && D.compare(D.size() - Shown.size(), Shown.size(), Shown) == 0)
        return D;
    return D + " " + Shown;
}

bool InstallQtTranslation(std::string_view Language)
{
    if (QtTranslation) {
        QCoreApplication::removeTranslator(QtTranslation.get());
        QtTranslation.reset();
    }
    if (Language.empty())
        return true;
    auto Translator = std::make_unique<QTranslator>();
    if (!Translator->load("qtbase_" + ToQ(Language), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        return false;
    QCoreApplication::installTranslator(Translator.get());
    QtTranslation = std::move(Translator);
    return true;
}

std::vector<TFilterEntry> ParseDialogFilter(std::string_view Filter)
{
    std::vector<TFilterEntry> Entries;
    while (!Filter.empty()) {
        const auto Bar = Filter.find('|');
        if (Bar == std::string_view::npos)
            throw EConvertError(Format(PlatformText("Filtre invalide : %s"), {std::string(Filter)}));
        TFilterEntry E;
        E.Description = Filter.substr(0, Bar);
        Filter.remove_prefix(Bar + 1);
        const auto Next = Filter.find('|');
        E.Patterns = Filter.substr(0, Next);
        Filter = Next == std::string_view::npos ? std::string_view() : Filter.substr(Next + 1);
        Entries.push_back(std::move(E));
    }
    return Entries;
}

// ---------------------------------------------------------------- file dialogs

namespace {

constexpr TPropInfo OpenDialogProps[] = {
    Property<&TOpenDialog::DefaultExt, &TOpenDialog::SetDefaultExt>("DefaultExt", TypeInfoString),
    Property<&TOpenDialog::FileName, &TOpenDialog::SetFileName>("FileName", TypeInfoString),
    Property<&TOpenDialog::Filter, &TOpenDialog::SetFilter>("Filter", TypeInfoString),
    Property<&TOpenDialog::FilterIndex, &TOpenDialog::SetFilterIndex>("FilterIndex", TypeInfoInteger).WithDefault(1),
    Property<&TOpenDialog::InitialDir, &TOpenDialog::SetInitialDir>("InitialDir", TypeInfoString),
    Property<&TOpenDialog::Title, &TOpenDialog::SetTitle>("Title", TypeInfoString),
};

} // namespace

constinit const TClassInfo TOpenDialog::ClassInfo =
    MakeClassInfo<TOpenDialog>("TOpenDialog", &TComponent::ClassInfo, OpenDialogProps);
constinit const TClassInfo TSaveDialog::ClassInfo = MakeClassInfo<TSaveDialog>("TSaveDialog", &TOpenDialog::ClassInfo);

TOpenDialog::TOpenDialog(TComponent* AOwner) : TComponent(AOwner) {}

bool TOpenDialog::Execute()
{
    return Run(/*Save=*/false);
}

bool TSaveDialog::Execute()
{
    return Run(/*Save=*/true);
}

bool TOpenDialog::Run(bool Save)
{
    TFileDialogRequest Request;
    Request.Save = Save;
    Request.Title = FTitle;
    Request.Filter = FFilter;
    Request.FilterIndex = FFilterIndex;
    Request.InitialDir = FInitialDir;
    Request.DefaultExt = FDefaultExt;
    Request.FileName = FFileName;
    Request.AllowMultiSelect = FOptions.Contains(ofAllowMultiSelect);
    if (!DialogService().FileDialog(Request))
        return false;
    FFileName = Request.FileName;
    FFiles = Request.Files;
    FFilterIndex = Request.FilterIndex;
    return true;
}

const TUnit UnitDialogs = {"dialogs", &InitializeDialogs, &FinalizeDialogs};
