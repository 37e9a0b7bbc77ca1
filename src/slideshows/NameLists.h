#pragma once
// Edits the lists of show names together (the show box, the start-up show box and the Share
// tab's two lists). Rebuilding an item list must not look like the user choosing a show: while
// a NameLists lives the boxes raise no change events, and when it ends each box shows the text
// it showed before (a Share list its previous show while that is still listed).
#include <QComboBox>
#include <QList>
#include <QSignalBlocker>
#include <QString>
#include <memory>
#include <vector>

class NameLists {
public:
    explicit NameLists(const QList<QComboBox *> &boxes) : m_boxes(boxes) {
        for (QComboBox *box : m_boxes) {
            m_texts << box->currentText();
            m_blockers.push_back(std::make_unique<QSignalBlocker>(box));
        }
    }
    ~NameLists() {
        for (int i = 0; i < m_boxes.size(); ++i) {
            QComboBox *box = m_boxes[i];
            if (box->isEditable()) {
                if (box->currentText() != m_texts[i]) {
                    const int at = box->findText(m_texts[i], Qt::MatchExactly | Qt::MatchCaseSensitive);
                    box->setCurrentIndex(at);
                    box->setEditText(m_texts[i]);
                }
            } else {
                const int at = box->findText(m_texts[i], Qt::MatchExactly | Qt::MatchCaseSensitive);
                if (at >= 0)
                    box->setCurrentIndex(at);
            }
        }
    }
    NameLists(const NameLists &) = delete;
    NameLists &operator=(const NameLists &) = delete;

    void clear() {
        for (QComboBox *box : m_boxes)
            box->clear();
    }
    void append(const QString &name) {
        for (QComboBox *box : m_boxes)
            box->addItem(name);
    }
    // Removes the entry equal to name (exactly) from every box.
    void remove(const QString &name) {
        for (QComboBox *box : m_boxes) {
            const int at = box->findText(name, Qt::MatchExactly | Qt::MatchCaseSensitive);
            if (at >= 0)
                box->removeItem(at);
        }
    }
    // Sets the text a box shows once the edit is over.
    void setFinalText(QComboBox *box, const QString &text) {
        const int i = int(m_boxes.indexOf(box));
        if (i >= 0)
            m_texts[i] = text;
    }

private:
    QList<QComboBox *> m_boxes;
    QStringList m_texts;
    std::vector<std::unique_ptr<QSignalBlocker>> m_blockers;
};
