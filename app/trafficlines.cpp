#include "app/trafficlines.h"

#include <algorithm>

TrafficLines::TrafficLines(int capacity, QObject *parent)
    : QAbstractListModel(parent)
    , m_capacity(std::max(1, capacity))
{
}

int TrafficLines::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_lines.size());
}

QVariant TrafficLines::data(const QModelIndex &index, int role) const
{
    if (role != Qt::DisplayRole || !index.isValid() || index.row() >= int(m_lines.size()))
        return QVariant();
    return QString::fromLatin1(m_lines[size_t(index.row())]);
}

void TrafficLines::append(std::vector<QByteArray> lines)
{
    if (lines.empty())
        return;
    if (lines.size() > size_t(m_capacity))
        lines.erase(lines.begin(), lines.end() - m_capacity);
    const size_t excess = m_lines.size() + lines.size() > size_t(m_capacity)
                              ? m_lines.size() + lines.size() - size_t(m_capacity)
                              : 0;
    if (excess > 0) {
        beginRemoveRows(QModelIndex(), 0, int(excess) - 1);
        m_lines.erase(m_lines.begin(), m_lines.begin() + qsizetype(excess));
        endRemoveRows();
    }
    const int first = int(m_lines.size());
    beginInsertRows(QModelIndex(), first, first + int(lines.size()) - 1);
    for (QByteArray &line : lines) {
        m_widest = std::max(m_widest, int(line.size()));
        m_lines.push_back(std::move(line));
    }
    endInsertRows();
}

void TrafficLines::clear()
{
    beginResetModel();
    m_lines.clear();
    m_widest = 0;
    endResetModel();
}

QString TrafficLines::text(std::vector<int> rows) const
{
    std::sort(rows.begin(), rows.end());
    QByteArray text;
    for (const int row : rows) {
        if (row < 0 || row >= int(m_lines.size()))
            continue;
        if (!text.isEmpty())
            text += '\n';
        text += m_lines[size_t(row)];
    }
    return QString::fromLatin1(text);
}
