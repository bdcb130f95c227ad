#pragma once

// The update check: Window1's Open event builds VersionText and starts UpdateCheck,
// which posts the form app_id, ver, regi to checkTarget() over HTTPS and returns at
// once; the GUI thread never waits for the network. The answer arrives later through
// PendingCheck::answered: true only for a reply body of exactly "true", false for any
// other body, a failure, or a transfer that made no progress for the target's time-out.
// A check that is destroyed first (with its parent, at quit) is aborted and never answers.

#include "update/checktarget.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <string>
#include <utility>
#include <vector>

class QNetworkReply;

namespace update {

// Name/value pairs in the order they are sent; texts are UTF-8.
using FormFields = std::vector<std::pair<std::string, std::string>>;

// The three version numbers as decimal text with no separators: 1.2.3 gives "123".
QString VersionText(int major, int minor, int bug);

// name=value pairs joined by "&", every byte outside A-Z a-z 0-9 - . _ ~
// percent-encoded (a blank becomes %20, never "+").
std::string encodeForm(const FormFields& fields);

// One POST in flight. It answers once, always later than it was started (also when it
// fails at once), and then deletes itself.
class PendingCheck : public QObject
{
    Q_OBJECT
public:
    PendingCheck(const CheckTarget& target, const FormFields& fields, QObject* parent);
    ~PendingCheck() override;

signals:
    void answered(bool newer);

private:
    bool takeBody();
    void readBody();
    void finish();
    void answer(bool newer);

    QNetworkReply* m_reply = nullptr;
    QByteArray m_body;
    bool m_overLong = false;
};

// Starts one POST of the form to target; the check is a child of parent.
PendingCheck* postUpdateCheck(const CheckTarget& target, const FormFields& fields, QObject* parent);

// Starts the post of app_id, ver and regi to checkTarget().
PendingCheck* UpdateCheck(const QString& app_id, const QString& ver, const QString& regi,
                          QObject* parent);

} // namespace update
