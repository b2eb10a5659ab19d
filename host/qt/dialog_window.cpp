// The dialog window: one Qt widget per control of the template, placed in dialog units; each
// flush shows the session's state, each input of a person becomes a user action of the session.
#include "host/qt/dialog_window.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDialog>
#include <QFontMetrics>
#include <QGroupBox>
#include <QIcon>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <QScrollBar>
#include <QTextOption>
#include <QUrl>
#include <algorithm>

#include "host/interp.h"
#include "host/qt/qt_core.h"

// ---- the queue of a person's actions --------------------------------------------------------
void ActionQueue::push(int id, Action action) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        actions_.emplace_back(id, std::move(action));
        ++pending_[id];
    }
    queued_.notify_one();
}

bool ActionQueue::runAll(DialogSession& session, const std::function<void()>& afterEach) {
    bool ran = false;
    for (;;) {
        std::pair<int, Action> next;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (actions_.empty()) return ran;
            next = std::move(actions_.front());
            actions_.pop_front();
        }
        if (!session.ended()) next.second(session);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (--pending_[next.first] <= 0) pending_.erase(next.first);
        }
        ran = true;
        if (afterEach) afterEach();
    }
}

bool ActionQueue::pending(int id) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return pending_.count(id) != 0;
}

void ActionQueue::waitForAction() {
    std::unique_lock<std::mutex> lock(mutex_);
    queued_.wait(lock, [this] { return !actions_.empty(); });
}

namespace {

// Buttons whose state the session decides: a click only asks.
class ModelCheckBox : public QCheckBox {
public:
    using QCheckBox::QCheckBox;

protected:
    void nextCheckState() override {}
};

class ModelRadio : public QRadioButton {
public:
    using QRadioButton::QRadioButton;
    std::function<void(int step)> onArrow;  // moves within the radio group

protected:
    void nextCheckState() override {}
    void keyPressEvent(QKeyEvent* e) override {
        int step = (e->key() == Qt::Key_Down || e->key() == Qt::Key_Right) ? 1
                   : (e->key() == Qt::Key_Up || e->key() == Qt::Key_Left) ? -1 : 0;
        if (step && onArrow) {
            onArrow(step);
            return;
        }
        QRadioButton::keyPressEvent(e);
    }
};

// What the window last showed of a control, so that a flush touches only what changed.
struct Shown {
    std::string text;
    std::vector<std::string> items;
    std::vector<int> tabStops;
    const HostFont* font = nullptr;
    bool symbol = false;
    bool first = true;
};

// A font's horizontal base unit as Windows takes it: the average width of the letters, rounded.
int baseUnitX(const QFont& font) {
    return (QFontMetrics(font).horizontalAdvance("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz") / 26 + 1) / 2;
}

// Static texts show "&&" as "&" and underline nothing: the dialogs have no mnemonics.
QString labelText(const std::string& caption) {
    QString text = fromModel(caption);
    QString out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == '&') {
            if (i + 1 < text.size() && text[i + 1] == '&') out += '&', ++i;
            continue;
        }
        out += text[i];
    }
    return out;
}

}  // namespace

// ---- the window -----------------------------------------------------------------------------
class DialogFrame : public QDialog {
public:
    DialogFrame(const DialogTemplate& tpl, const HostDialog& dialog, ActionQueue& actions, int* echoFocus,
                QWidget* parent);
    // Shows the state of every control (the host's thread waits meanwhile).
    void apply(const HostDialog& dialog, const ActionQueue& actions);
    QWidget* control(int id) const {
        auto it = widgets_.find(id);
        return it == widgets_.end() ? nullptr : it->second;
    }
    bool closing = false;

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void reject() override { push(0, [](DialogSession& s) { s.userClose(); }); }
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void push(int id, ActionQueue::Action action) { actions_.push(id, std::move(action)); }
    QWidget* make(const ControlTemplate& t);
    QWidget* makeEdit(const ControlTemplate& t);
    QWidget* makeDropDown(const ControlTemplate& t);
    QWidget* makeListBox(const ControlTemplate& t);
    void place(QWidget* w, const ControlTemplate& t, const HostDialog& d);
    void applyOne(const ControlState& c, const ControlTemplate& t, QWidget* w, bool userPending);
    // What every kind of control shows alike (enabled, visible, tooltip, font); true when the
    // font changed.
    bool applyCommon(const ControlState& c, QWidget* w, Shown& shown);
    void applyPane(const ControlState& c, QPlainTextEdit* pane, Shown& shown, bool textChanged);
    void moveInGroup(const ControlTemplate& from, int step);

    const DialogTemplate& tpl_;
    ActionQueue& actions_;
    int* echoFocus_;
    QFont font_;
    std::map<int, QWidget*> widgets_;
    std::map<QObject*, int> ids_;  // widgets and their viewports
    std::map<int, Shown> shown_;
    std::map<int, const ControlTemplate*> templates_;
};

DialogFrame::DialogFrame(const DialogTemplate& tpl, const HostDialog& dialog, ActionQueue& actions, int* echoFocus,
                         QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      tpl_(tpl), actions_(actions), echoFocus_(echoFocus) {
    setObjectName(QString("dialog-%1").arg(tpl.resourceId));
    setWindowTitle(fromModel(tpl.title ? tpl.title : ""));
    QScreen* screen = QGuiApplication::primaryScreen();
    font_ = dialogFont(tpl, screen ? static_cast<int>(screen->logicalDotsPerInchY() + 0.5) : 96);
    setFont(font_);
    setFixedSize(dialog.pixelsX(tpl.width), dialog.pixelsY(tpl.height));
    QWidget* previousStop = nullptr;
    for (const ControlTemplate& t : tpl.controls) {
        QWidget* w = make(t);
        w->setObjectName(QString("ctl%1").arg(t.id));
        widgets_[t.id] = w;
        templates_[t.id] = &t;
        ids_[w] = t.id;
        w->installEventFilter(this);
        if (auto* area = qobject_cast<QAbstractScrollArea*>(w)) {
            ids_[area->viewport()] = t.id;
            area->viewport()->installEventFilter(this);
        }
        place(w, t, dialog);
        bool focusable = t.kind != ControlKind::kLabel && t.kind != ControlKind::kGroupBox;
        w->setFocusPolicy(!focusable ? Qt::NoFocus : (t.flags & kCtlTabStop) ? Qt::StrongFocus : Qt::ClickFocus);
        if ((t.flags & kCtlTabStop) && focusable) {
            if (previousStop) QWidget::setTabOrder(previousStop, w);
            previousStop = w;
        }
    }
    // Group boxes are frames behind the controls they hold, as on Windows.
    for (const ControlTemplate& t : tpl.controls)
        if (t.kind == ControlKind::kGroupBox) widgets_[t.id]->lower();
}

QWidget* DialogFrame::makeEdit(const ControlTemplate& t) {
    const int id = t.id;
    auto* e = new QLineEdit(this);
    e->setReadOnly(t.flags & kCtlReadOnly);
    if (t.flags & kCtlReadOnly) {
        // Windows shows read-only fields on the dialog's colour.
        QPalette p = e->palette();
        p.setColor(QPalette::Base, p.color(QPalette::Window));
        e->setPalette(p);
    }
    if (t.flags & kCtlDigitsOnly)
        e->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), e));
    connect(e, &QLineEdit::textEdited, this, [this, id, e](const QString& text) {
        std::string bytes = toModel(text);
        int caret = e->cursorPosition();
        push(id, [this, id, bytes, caret](DialogSession& s) {
            *echoFocus_ = id;
            s.userEdit(id, bytes, caret, nullptr);
        });
    });
    return e;
}

QWidget* DialogFrame::makeDropDown(const ControlTemplate& t) {
    const int id = t.id;
    auto* c = new QComboBox(this);
    c->setEditable(false);
    connect(c, &QComboBox::activated, this, [this, id](int index) {
        push(id, [this, id, index](DialogSession& s) {
            *echoFocus_ = id;
            s.userSelect(id, index, nullptr);
        });
    });
    return c;
}

QWidget* DialogFrame::makeListBox(const ControlTemplate& t) {
    const int id = t.id;
    auto* l = new QListWidget(this);
    l->setSelectionMode((t.flags & kCtlMultiSelect) ? QAbstractItemView::MultiSelection
                                                     : QAbstractItemView::SingleSelection);
    l->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    connect(l, &QListWidget::itemSelectionChanged, this, [this, id, l] {
        std::vector<int> rows;
        for (const QModelIndex& index : l->selectionModel()->selectedIndexes()) rows.push_back(index.row());
        std::sort(rows.begin(), rows.end());
        push(id, [this, id, rows](DialogSession& s) {
            *echoFocus_ = id;
            s.userListSelect(id, rows, nullptr);
        });
    });
    return l;
}

QWidget* DialogFrame::make(const ControlTemplate& t) {
    const int id = t.id;
    auto click = [this, id] {
        push(id, [this, id](DialogSession& s) {
            *echoFocus_ = id;
            s.userClick(id, nullptr);
        });
    };
    switch (t.kind) {
        case ControlKind::kPushButton:
        case ControlKind::kDefaultButton: {
            auto* b = new QPushButton(this);
            b->setAutoDefault(false);
            b->setDefault(t.kind == ControlKind::kDefaultButton);
            connect(b, &QPushButton::clicked, this, click);
            return b;
        }
        case ControlKind::kCheckBox:
        case ControlKind::kAutoCheckBox: {
            auto* b = new ModelCheckBox(this);
            connect(b, &QCheckBox::clicked, this, click);
            return b;
        }
        case ControlKind::kAutoRadio: {
            auto* b = new ModelRadio(this);
            b->setAutoExclusive(false);
            b->onArrow = [this, &t](int step) { moveInGroup(t, step); };
            connect(b, &QRadioButton::clicked, this, click);
            return b;
        }
        case ControlKind::kLabel: {
            auto* l = new QLabel(this);
            l->setWordWrap(true);
            l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            l->setTextFormat(Qt::PlainText);
            return l;
        }
        case ControlKind::kGroupBox:
            return new QGroupBox(this);
        case ControlKind::kEdit:
            return makeEdit(t);
        case ControlKind::kDropDownList:
            return makeDropDown(t);
        case ControlKind::kListBox:
            return makeListBox(t);
        case ControlKind::kRichText: {
            auto* p = new QPlainTextEdit(this);
            p->setReadOnly(true);
            p->setLineWrapMode(QPlainTextEdit::WidgetWidth);
            p->setVerticalScrollBarPolicy((t.flags & kCtlVScroll) ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAsNeeded);
            return p;
        }
    }
    return new QWidget(this);
}

void DialogFrame::place(QWidget* w, const ControlTemplate& t, const HostDialog& d) {
    QRect r(d.pixelsX(t.rect.x), d.pixelsY(t.rect.y), d.pixelsX(t.rect.width), d.pixelsY(t.rect.height));
    // A drop-down list's rectangle includes the list that drops down; closed it is one line.
    if (t.kind == ControlKind::kDropDownList) r.setHeight(std::min(r.height(), w->sizeHint().height()));
    w->setGeometry(r);
}

void DialogFrame::moveInGroup(const ControlTemplate& from, int step) {
    std::vector<const ControlTemplate*> group;
    for (const ControlTemplate& t : tpl_.controls)
        if (t.kind == ControlKind::kAutoRadio && (t.id == from.id || (from.radioGroup && t.radioGroup == from.radioGroup)))
            group.push_back(&t);
    auto at = std::find(group.begin(), group.end(), &from);
    if (at == group.end() || group.size() < 2) return;
    size_t i = static_cast<size_t>(at - group.begin());
    for (size_t tries = 0; tries + 1 < group.size(); ++tries) {
        i = (i + group.size() + static_cast<size_t>(step)) % group.size();
        QWidget* w = control(group[i]->id);
        if (!w || !w->isEnabled() || !w->isVisible()) continue;
        w->setFocus(Qt::TabFocusReason);
        int id = group[i]->id;
        push(id, [this, id](DialogSession& s) {
            *echoFocus_ = id;
            s.userClick(id, nullptr);
        });
        return;
    }
}

void DialogFrame::keyPressEvent(QKeyEvent* e) {
    bool plain = (e->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    if (plain && (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter)) {
        push(0, [](DialogSession& s) { s.userEnter(); });
        return;
    }
    if (plain && e->key() == Qt::Key_Escape) {
        push(0, [](DialogSession& s) { s.userClose(); });
        return;
    }
    QDialog::keyPressEvent(e);
}

void DialogFrame::closeEvent(QCloseEvent* e) {
    if (closing) {
        e->accept();
        return;
    }
    e->ignore();  // the session decides; its close box is Cancel
    push(0, [](DialogSession& s) { s.userClose(); });
}

bool DialogFrame::eventFilter(QObject* watched, QEvent* e) {
    auto it = ids_.find(watched);
    if (it == ids_.end()) return QDialog::eventFilter(watched, e);
    const int id = it->second;
    QWidget* w = control(id);
    switch (e->type()) {
        case QEvent::FocusIn:
            if (watched == w)
                push(id, [this, id](DialogSession& s) {
                    *echoFocus_ = id;
                    s.userFocus(id);
                });
            break;
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            auto* drag = static_cast<QDragMoveEvent*>(e);
            if (!drag->mimeData()->hasUrls()) break;
            if (w->property("acceptsFiles").toBool()) drag->acceptProposedAction();
            else drag->ignore();
            return true;
        }
        case QEvent::Drop: {
            auto* drop = static_cast<QDropEvent*>(e);
            if (!drop->mimeData()->hasUrls()) break;
            if (!w->property("acceptsFiles").toBool()) return true;
            std::vector<std::string> paths;
            for (const QUrl& url : drop->mimeData()->urls())
                if (url.isLocalFile()) paths.push_back(toModel(url.toLocalFile()));
            drop->acceptProposedAction();
            if (!paths.empty())
                push(id, [id, paths](DialogSession& s) { s.userDrop(id, paths, nullptr); });
            return true;
        }
        default:
            break;
    }
    return QDialog::eventFilter(watched, e);
}

void DialogFrame::apply(const HostDialog& dialog, const ActionQueue& actions) {
    for (const ControlState& c : dialog.controls) {
        QWidget* w = control(c.id);
        auto t = templates_.find(c.id);
        if (w && t != templates_.end()) applyOne(c, *t->second, w, actions.pending(c.id));
    }
}

bool DialogFrame::applyCommon(const ControlState& c, QWidget* w, Shown& shown) {
    if (w->isEnabled() != c.enabled) w->setEnabled(c.enabled);
    if (w->isVisibleTo(this) != c.visible || shown.first) w->setVisible(c.visible);
    if (w->updatesEnabled() != c.redraw) w->setUpdatesEnabled(c.redraw);
    QString tip = c.tooltip.empty() ? QString() : fromModel(c.tooltip);
    if (w->toolTip() != tip) w->setToolTip(tip);
    w->setProperty("acceptsFiles", c.acceptsFiles);
    if (c.acceptsFiles && !w->acceptDrops()) w->setAcceptDrops(true);
    bool fontChanged = shown.first || c.font != shown.font;
    if (fontChanged) {
        w->setFont(c.font ? moduleFont(*c.font, font_) : font_);
        shown.font = c.font;
    }
    return fontChanged;
}

void DialogFrame::applyPane(const ControlState& c, QPlainTextEdit* pane, Shown& shown, bool textChanged) {
    if (shown.first || c.tabStops != shown.tabStops) {
        // Tab stops in dialog units, the dialog font's quarter characters.
        int baseX = baseUnitX(font_);
        QList<qreal> stops;
        for (int stop : c.tabStops) stops.append((stop * baseX + 2) / 4);
        QTextOption option = pane->document()->defaultTextOption();
        option.setTabArray(stops);
        option.setTabStopDistance(8.0 * baseX);
        pane->document()->setDefaultTextOption(option);
        shown.tabStops = c.tabStops;
    }
    if (textChanged) {
        int scroll = pane->verticalScrollBar()->value();
        pane->setPlainText(fromModel(c.text));
        pane->verticalScrollBar()->setValue(std::min(scroll, pane->verticalScrollBar()->maximum()));
    }
}

void DialogFrame::applyOne(const ControlState& c, const ControlTemplate& t, QWidget* w, bool userPending) {
    Shown& shown = shown_[c.id];
    bool fontChanged = applyCommon(c, w, shown);
    bool textChanged = shown.first || fontChanged || c.text != shown.text;
    auto* button = qobject_cast<QAbstractButton*>(w);
    // A list's or drop-down's entries, written anew when they changed.
    auto refill = [&](auto* entries) {
        if (!shown.first && c.items == shown.items) return;
        entries->clear();
        QStringList texts;
        for (const std::string& item : c.items) texts << fromModel(item);
        entries->addItems(texts);
        shown.items = c.items;
    };
    switch (c.kind) {
        case ControlKind::kPushButton:
        case ControlKind::kDefaultButton:
        case ControlKind::kCheckBox:
        case ControlKind::kAutoCheckBox:
        case ControlKind::kAutoRadio:
            if (textChanged) {
                QString glyphs = c.font && c.font->symbol ? symbolGlyphs(c.text, w->font()) : QString();
                // A symbol font without its glyphs here: the template's caption, in the dialog font.
                if (c.font && c.font->symbol && glyphs.isEmpty()) w->setFont(font_);
                button->setText(c.font && c.font->symbol ? (glyphs.isEmpty() ? fromModel(t.caption) : glyphs)
                                                         : fromModel(c.text));
            }
            if (button->isCheckable() && !userPending && button->isChecked() != c.checked) button->setChecked(c.checked);
            break;
        case ControlKind::kLabel:
            if (textChanged) static_cast<QLabel*>(w)->setText(labelText(c.text));
            break;
        case ControlKind::kGroupBox:
            if (textChanged) static_cast<QGroupBox*>(w)->setTitle(labelText(c.text));
            break;
        case ControlKind::kEdit: {
            auto* e = static_cast<QLineEdit*>(w);
            e->setMaxLength(c.limit > 0 ? c.limit : 32767);
            if (userPending) break;
            QSignalBlocker quiet(e);
            if (textChanged && e->text() != fromModel(c.text)) e->setText(fromModel(c.text));
            if (e->cursorPosition() != c.caret) e->setCursorPosition(c.caret);
            break;
        }
        case ControlKind::kDropDownList: {
            auto* box = static_cast<QComboBox*>(w);
            QSignalBlocker quiet(box);
            refill(box);
            if (!userPending && box->currentIndex() != c.current) box->setCurrentIndex(c.current);
            break;
        }
        case ControlKind::kListBox: {
            auto* list = static_cast<QListWidget*>(w);
            QSignalBlocker quiet(list);
            refill(list);
            if (userPending) break;
            for (int i = 0; i < list->count(); ++i) {
                bool on = static_cast<size_t>(i) < c.selected.size() && c.selected[static_cast<size_t>(i)];
                if (list->item(i)->isSelected() != on) list->item(i)->setSelected(on);
            }
            break;
        }
        case ControlKind::kRichText:
            applyPane(c, static_cast<QPlainTextEdit*>(w), shown, textChanged);
            break;
    }
    shown.text = c.text;
    shown.first = false;
}

// ---- the window as the host drives it ---------------------------------------------------------
QtDialogWindow::QtDialogWindow(DialogSession& session, QWidget* parent, std::vector<QtDialogWindow*>* open)
    : session_(session), open_(open) {
    if (open_) open_->push_back(this);
    session_.dialog().observers.push_back(this);
    onGui([&] {
        // Dialog units from the dialog font, as Windows takes them: x from the average width of
        // the letters, y from the height.
        QScreen* screen = QGuiApplication::primaryScreen();
        QFont font = dialogFont(session_.templ(), screen ? static_cast<int>(screen->logicalDotsPerInchY() + 0.5) : 96);
        HostDialog& d = session_.dialog();
        d.baseX = baseUnitX(font);
        d.baseY = QFontMetrics(font).height();
        frame_ = new DialogFrame(session_.templ(), d, actions_, &echoFocus_, parent);
    });
}

QtDialogWindow::~QtDialogWindow() {
    if (open_) open_->erase(std::remove(open_->begin(), open_->end(), this), open_->end());
    auto& obs = session_.dialog().observers;
    obs.erase(std::remove(obs.begin(), obs.end(), static_cast<DialogObserver*>(this)), obs.end());
    onGui([&] {
        frame_->closing = true;
        frame_->hide();
        delete frame_;
    });
}

QWidget* QtDialogWindow::widget() const { return frame_; }

void QtDialogWindow::changed(int id, DialogChange what) {
    dirty_ = true;
    if (what == DialogChange::kFocus) {
        if (id != echoFocus_) focusRequest_ = id;
        echoFocus_ = 0;
    }
    if (what == DialogChange::kPosition) moved_ = true;
    if (what == DialogChange::kIcon) iconChanged_ = true;
}

void QtDialogWindow::flush() {
    if (!dirty_) return;
    dirty_ = false;
    const HostDialog& d = session_.dialog();
    onGui([&] {
        frame_->apply(d, actions_);
        if (moved_) frame_->move(d.left, d.top);
        if (iconChanged_) {
            DecodedIcon icon;
            const ModuleIcon* resource = hostModuleIcon(d.iconId);
            if (resource && hostDecodeIcon(*resource, &icon)) {
                QImage image(icon.width, icon.height, QImage::Format_RGBA8888);
                for (int y = 0; y < icon.height; ++y)
                    for (int x = 0; x < icon.width; ++x) {
                        uint32_t p = icon.rgba[static_cast<size_t>(y * icon.width + x)];
                        image.setPixelColor(x, y, QColor(p >> 24, (p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF));
                    }
                frame_->setWindowIcon(QIcon(QPixmap::fromImage(image)));
            }
        }
        if (!frame_->isVisible()) {
            frame_->show();
            if (!moved_ && !frame_->parentWidget()) {
                // Standalone: centred on the screen, as Windows centres an ownerless dialog.
                if (QScreen* screen = QGuiApplication::primaryScreen())
                    frame_->move(screen->availableGeometry().center() - frame_->rect().center());
            }
            if (focusRequest_ == 0) focusRequest_ = d.focus;
        }
        if (focusRequest_) {
            if (QWidget* w = frame_->control(focusRequest_)) w->setFocus(Qt::OtherFocusReason);
        }
    });
    moved_ = iconChanged_ = false;
    focusRequest_ = 0;
}

void QtDialogWindow::sync() {
    if (onGuiThread()) QCoreApplication::processEvents();
    actions_.runAll(session_, [this] { flush(); });
    flush();
    if (onGuiThread()) QCoreApplication::processEvents();
}

void QtDialogWindow::runModal() {
    onGui([&] { frame_->setWindowModality(Qt::ApplicationModal); });
    if (session_.ended()) return;  // ended by its initialisation
    dirty_ = true;
    flush();
    while (!session_.ended()) {
        if (onGuiThread()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        else actions_.waitForAction();
        actions_.runAll(session_, [this] { flush(); });
        flush();
    }
}

bool QtDialogWindow::shot(const std::string& path, std::string* why) {
    QImage picture;
    onGui([&] {
        QCoreApplication::processEvents();
        picture = frame_->grab().toImage();
    });
    std::string reason;
    bool ok = qtSavePicture(picture, path, &reason);
    if (!ok && why) *why = reason;
    return ok;
}
