/*
 * Builds the bridge's Qt window and runs the program halcyraeftapp. HalcyraView holds a reference
 * to the model CHalcyraTestDlg without owning it, and sends button clicks, text edits, tray
 * double-clicks, About and the close request to it. RunHalcyraEftApp checks the arguments and
 * routes Qt's messages to diagnostics. Only when a display exists does it create the QApplication,
 * the pump, the prompts, the cancel hook and the window factory, and then it hands all of these to
 * BridgeProgram to start and run. CancelModalWindow reaches the Qt thread through the queued call
 * posted by the cancel hook.
 */
#include "till_bridge/ui/halcyra_view.h"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string_view>

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMetaObject>
#include <QPushButton>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QVBoxLayout>
#include <QtGlobal>

#include "platform/windows/qt_application.h"
#include "platform/windows/qt_prompt_service.h"
#include "platform/windows/qt_pump.h"
#include "platform/windows/text.h"
#include "till_bridge/bridge_diagnostic.h"

namespace halcyra {

using platform::windows::FromQString;
using platform::windows::ToQString;

HalcyraView::HalcyraView(CHalcyraTestDlg& dialog, std::function<void()> close)
    : dialog_(dialog), close_(std::move(close)) {
  setWindowTitle(kBridgeCaption);
  setObjectName("HalcyraTestDlg");
  auto* layout = new QVBoxLayout(this);
  auto* buttons = new QGridLayout;
  // The six buttons go three to a row: index 0 to 2 fill row 0, and Hide at index 5 lands in row
  // 1, column 2.
  const std::pair<DialogButton, const char*> list[] = {
      {DialogButton::kTestSale, "Test EFT Sale"},
      {DialogButton::kTestReport, "Test Report"},
      {DialogButton::kTestReprint, "Test Reprint"},
      {DialogButton::kTestOffline, "Test Offline Txns"},
      {DialogButton::kTestTmsCall, "Test TMS Call"},
      {DialogButton::kHide, "Hide"}};
  int at = 0;
  for (const auto& [id, text] : list) {
    auto* button = new QPushButton(text, this);
    // Buttons are named from their enum value, and the tests find them by that name.
    button->setObjectName(QString("button%1").arg(static_cast<int>(id)));
    // Each lambda captures its own id, so every button reports itself to the model.
    connect(button, &QPushButton::clicked, this, [this, id = id] { dialog_.OnButton(id); });
    buttons->addWidget(button, at / 3, at % 3);
    ++at;
  }
  layout->addLayout(buttons);
  auto* form = new QFormLayout;
  TillTexts& texts = dialog_.Texts();
  // Each edit is bound to a model field by pointer, so the fields must outlive the window.
  const std::pair<const char*, std::string*> edits[] = {{"Merchant", &texts.merchant_name},
                                                        {"Address", &texts.address_line1},
                                                        {"Address", &texts.address_line2},
                                                        {"Address", &texts.address_line3},
                                                        {"Phone", &texts.site_phone_number}};
  // Edits are named in list order: Merchant is edit1001 and Phone is edit1005.
  int id = 1001;
  for (const auto& [label, value] : edits) {
    auto* edit = new QLineEdit(ToQString(*value), this);
    edit->setObjectName(QString("edit%1").arg(id++));
    connect(edit, &QLineEdit::textChanged, this,
            [value = value](const QString& text) { *value = FromQString(text); });
    form->addRow(label, edit);
  }
  layout->addLayout(form);
  // Fixed to the size the layout asks for once all rows are added.
  setFixedSize(sizeHint());

  setWindowIcon(style()->standardIcon(QStyle::SP_ComputerIcon));
  // Without a system tray, tray_ stays null and HasTrayIcon reports false.
  if (QSystemTrayIcon::isSystemTrayAvailable()) {
    tray_ = new QSystemTrayIcon(windowIcon(), this);
    tray_->setToolTip(kTrayTip);
    auto* menu = new QMenu(this);
    menu->addAction(kAboutCommand, this, [this] { dialog_.OnAbout(); });
    tray_->setContextMenu(menu);
    connect(tray_, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
              // Only a double-click reaches the model; other activations are ignored.
              if (reason == QSystemTrayIcon::DoubleClick) dialog_.OnTrayDoubleClick();
            });
    tray_->show();
  }
}

HalcyraView::~HalcyraView() = default;

void HalcyraView::SetVisible(bool visible) {
  setVisible(visible);
}

void HalcyraView::Raise() {
  raise();
  activateWindow();
}

void HalcyraView::closeEvent(QCloseEvent* event) {
  // The program closes in its own order; the window goes with it.
  event->ignore();
  // With no close callback, the close button does nothing.
  if (close_) close_();
}

void HalcyraView::contextMenuEvent(QContextMenuEvent* event) {
  // The menu lives on the stack; exec blocks until an item is chosen or the menu is dismissed.
  QMenu menu(this);
  menu.addAction(kAboutCommand, this, [this] { dialog_.OnAbout(); });
  menu.exec(event->globalPos());
}

namespace {

constexpr const char* kUsage =
    "usage: halcyraeftapp [--help]\n"
    "Started in the folder of its config.xml, it serves the endpoint \"CastruneEFTApp\"\n"
    "for a till and runs the till's requests through the add-in library that\n"
    "config.xml names. With a display (DISPLAY, WAYLAND_DISPLAY or QT_QPA_PLATFORM)\n"
    "it shows its window and tray icon. The window's close ends it. SIGTERM or\n"
    "SIGINT end it too: queued requests are answered as failed, the request in\n"
    "progress has CLOSEWAITSECONDS (config.xml, 30 by default) before its window\n"
    "is cancelled; a second signal ends it at once.\n";
constexpr const char* kUnknownArgument = "halcyraeftapp: unknown argument \"%s\"\n";

// Qt's own messages (the offscreen platform's warnings, say) as the
// program's diagnostic lines, each line of them with the program's prefix.
void QtMessageAsDiagnostic(QtMsgType, const QMessageLogContext&, const QString& message) {
  // The message type and context are ignored; the text is split on newlines and each non-empty
  // line becomes its own diagnostic.
  const QByteArray text = message.toLocal8Bit();
  for (const QByteArray& line : text.split('\n'))
    if (!line.isEmpty()) BridgeDiagnostic(line.toStdString());
}

}  // namespace

// Does nothing when no modal widget is active.
void CancelModalWindow() {
  QWidget* modal = QApplication::activeModalWidget();
  if (modal == nullptr) return;
  auto* cancel = modal->findChild<QAbstractButton*>(kAddinCancelButton);
  if (cancel != nullptr) {
    // A disabled Cancel returns without rejecting, so the window stays open until a later call
    // finds the button enabled.
    if (cancel->isEnabled()) cancel->click();
    return;
  }
  // A modal widget that is neither a dialog nor has a Cancel button is left open.
  if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->reject();
}

int RunHalcyraEftApp(int argc, char** argv) {
  if (argc == 2 && std::string_view(argv[1]) == "--help") {
    std::fputs(kUsage, stdout);
    return 0;
  }
  // Any argument other than a lone "--help" gives exit status 2; only the first argument is named.
  if (argc > 1) {
    std::fprintf(stderr, kUnknownArgument, argv[1]);
    std::fputs(kUsage, stderr);
    return 2;
  }
  BlockCloseSignals();
  // Installed before any QApplication exists, so Qt's startup messages become diagnostics too.
  qInstallMessageHandler(QtMessageAsDiagnostic);
  BridgeProgramOptions options;
  // These are declared before the program, so the program and its window are destroyed before the
  // pump and the QApplication.
  std::optional<QApplication> application;
  std::optional<platform::windows::ScopedQtPump> pump;
  platform::windows::QtPromptService prompts;
  if (platform::windows::HasDisplay()) {
    application.emplace(argc, argv);
    pump.emplace();
    options.config_prompts = &prompts;
    options.about_prompts = &prompts;
    // The cancel is queued to the application's thread, so the hook can be called from another
    // thread.
    options.cancel_window = [] {
      QMetaObject::invokeMethod(QCoreApplication::instance(), &CancelModalWindow,
                                Qt::QueuedConnection);
    };
    options.make_view = [](CHalcyraTestDlg& dialog, std::function<void()> close) {
      return std::unique_ptr<DialogView>(new HalcyraView(dialog, std::move(close)));
    };
  }
  BridgeProgram program(std::move(options));
  // A failed start returns its status without running the program.
  if (const int status = program.Start(); status != 0) return status;
  return program.Run();
}

}  // namespace halcyra
