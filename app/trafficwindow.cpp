#include "app/trafficwindow.h"

#include <QAction>
#include <QClipboard>
#include <QFileDialog>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

#include "app/trafficlines.h"
#include "link/tracer.h"
#include "settings/outputfile.h"

TrafficWindow::TrafficWindow(Tracer *tracer, QWidget *parent)
    : QWidget(parent, Qt::Window)
    , m_tracer(tracer)
    , m_lines(new TrafficLines(tracer->capacity(), this))
    , m_view(new QTreeView(this))
    , m_save(new QPushButton(QStringLiteral("Save..."), this))
    , m_clear(new QPushButton(QStringLiteral("Clear"), this))
    , m_refresh(new QTimer(this))
{
    setObjectName(QStringLiteral("frmTraffic"));
    setWindowTitle(QStringLiteral("Traffic"));
    // A list of lines that paints only the rows in sight, so that an upload's thousands of
    // lines a second cost little to show. A line in view shows the whole exchange; the
    // ring of the tracer bounds what is kept.
    m_view->setObjectName(QStringLiteral("txtTraffic"));
    m_view->setModel(m_lines);
    m_view->setHeaderHidden(true);
    m_view->setRootIsDecorated(false);
    m_view->setUniformRowHeights(true);
    m_view->setItemsExpandable(false);
    m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_view->setTextElideMode(Qt::ElideNone);
    m_view->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_view->header()->setStretchLastSection(false);
    m_view->header()->setSectionResizeMode(QHeaderView::Fixed);
    QFont fixed = m_view->font();
    fixed.setFamily(QStringLiteral("monospace"));
    fixed.setStyleHint(QFont::Monospace);
    m_view->setFont(fixed);
    auto *copy = new QAction(QStringLiteral("&Copy"), m_view);
    copy->setShortcut(QKeySequence::Copy);
    copy->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(copy, &QAction::triggered, this, &TrafficWindow::copySelection);
    auto *all = new QAction(QStringLiteral("Select &All"), m_view);
    all->setShortcut(QKeySequence::SelectAll);
    all->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(all, &QAction::triggered, m_view, &QAbstractItemView::selectAll);
    // Ctrl+C in the list copies every selected line, not the list's current one alone.
    m_view->installEventFilter(this);
    m_view->addAction(copy);
    m_view->addAction(all);
    m_view->setContextMenuPolicy(Qt::ActionsContextMenu);
    m_save->setObjectName(QStringLiteral("cmdSaveTraffic"));
    m_clear->setObjectName(QStringLiteral("cmdClearTraffic"));

    auto *legend = new QLabel(QStringLiteral("Time, seconds since the port opened, port, bit rate, S sent / R received / "
                                             "D dropped / * port, bytes"),
                              this);
    legend->setTextFormat(Qt::PlainText);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(legend, 1);
    buttons->addWidget(m_save);
    buttons->addWidget(m_clear);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_view, 1);
    layout->addLayout(buttons);
    resize(720, 360);

    m_refresh->setInterval(RefreshMs);
    connect(m_refresh, &QTimer::timeout, this, &TrafficWindow::takeNew);
    connect(m_save, &QPushButton::clicked, this, &TrafficWindow::save);
    connect(m_clear, &QPushButton::clicked, this, &TrafficWindow::clear);
}

void TrafficWindow::showEvent(QShowEvent *event)
{
    // Everything kept so far, then what is new as it comes.
    m_lines->clear();
    m_seen = 0;
    takeNew();
    m_refresh->start();
    QWidget::showEvent(event);
}

void TrafficWindow::hideEvent(QHideEvent *event)
{
    m_refresh->stop();
    QWidget::hideEvent(event);
}

void TrafficWindow::takeNew()
{
    quint64 recorded = 0;
    quint64 lost = 0;
    const QList<TraceEntry> fresh = m_tracer->since(m_seen, &recorded, &lost);
    m_seen = recorded;
    if (fresh.isEmpty())
        return;
    // The view follows the newest line, unless the user scrolled back to read.
    QScrollBar *bar = m_view->verticalScrollBar();
    const bool following = bar->value() >= bar->maximum();
    std::vector<QByteArray> lines;
    lines.reserve(size_t(fresh.size()) + 1);
    if (lost > 0) {
        // More came between two looks than the ring keeps: say how many are not shown.
        lines.emplace_back();
        TraceEntry::missedBefore(fresh.first(), lost).appendLine(lines.back());
    }
    for (const TraceEntry &entry : fresh) {
        lines.emplace_back();
        entry.appendLine(lines.back());
    }
    m_lines->append(std::move(lines));
    fitWidest();
    if (following)
        m_view->scrollToBottom();
}

void TrafficWindow::fitWidest()
{
    if (m_lines->widest() <= m_widthFor)
        return;
    m_widthFor = m_lines->widest();
    const QFontMetrics metrics(m_view->font());
    m_view->setColumnWidth(0, metrics.horizontalAdvance(QString(m_widthFor, QLatin1Char('M'))) + 2 * metrics.averageCharWidth());
}

bool TrafficWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_view && (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress)
        && static_cast<QKeyEvent *>(event)->matches(QKeySequence::Copy)) {
        event->accept();
        if (event->type() == QEvent::KeyPress)
            copySelection();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void TrafficWindow::copySelection()
{
    std::vector<int> rows;
    const QModelIndexList selected = m_view->selectionModel()->selectedRows();
    rows.reserve(size_t(selected.size()));
    for (const QModelIndex &index : selected)
        rows.push_back(index.row());
    if (!rows.empty())
        QGuiApplication::clipboard()->setText(m_lines->text(std::move(rows)));
}

void TrafficWindow::save()
{
    if (m_fileDialogForTesting) {
        saveTo(m_fileDialogForTesting());
        return;
    }
    auto *dialog = new QFileDialog(this, QStringLiteral("Save Traffic"), QString(), QStringLiteral("Traffic (*.log *.txt)"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setDefaultSuffix(QStringLiteral("log"));
    connect(dialog, &QFileDialog::fileSelected, this, &TrafficWindow::saveTo);
    dialog->open();
}

void TrafficWindow::saveTo(const QString &path)
{
    if (path.isEmpty())
        return;
    QByteArray text;
    for (const TraceEntry &entry : m_tracer->entries()) {
        entry.appendLine(text);
        text += '\n';
    }
    QString error;
    const std::unique_ptr<OutputFile> file = OutputFile::open(path, &error);
    if (!file || !file->write(text, &error)) {
        auto *box = new QMessageBox(QMessageBox::NoIcon, QStringLiteral("KavoConfig"),
                                    QStringLiteral("The traffic was not saved:\r\n%1").arg(error), QMessageBox::Ok, this);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setTextFormat(Qt::PlainText);
        box->open();
    }
}

void TrafficWindow::clear()
{
    m_tracer->clear();
    m_lines->clear();
}
