#pragma once

#include <QAbstractListModel>
#include <QByteArray>
#include <deque>
#include <vector>

// The lines the Traffic window shows: the last `capacity` trace lines, oldest first, as the
// ASCII the tracer gives. Adding a batch and dropping the oldest cost the same whatever the
// view shows; a view asks only for the rows it paints.
class TrafficLines : public QAbstractListModel
{
    Q_OBJECT

public:
    explicit TrafficLines(int capacity, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;

    // Adds the lines at the end; the oldest go when more than the capacity are kept.
    void append(std::vector<QByteArray> lines);
    void clear();
    // The line of `row`; the lines of `rows` in their order, a line each.
    QByteArray line(int row) const { return m_lines[size_t(row)]; }
    QString text(std::vector<int> rows) const;
    // The most characters in a line kept so far (since the last clear).
    int widest() const { return m_widest; }

private:
    std::deque<QByteArray> m_lines;
    int m_capacity;
    int m_widest = 0;
};
