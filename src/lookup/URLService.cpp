/*
 * Handles links opened into the application through one shared service. performURLAction resets
 * the fields of the last link and splits the query into PIN, hub certificate, meeting ID and
 * token. A token is written to the keychain at once. Next comes the leave-meeting step: a link
 * without a token asks to leave a connected meeting through the confirmation hook, then
 * disconnects. Only after that does continueAction tell the registered consumers, held weakly,
 * what the "connect" path asked for. A link without a query is handled only for localhost, where
 * "disconnect" leaves the meeting.
 */
#include "lookup/URLService.h"
#include "platform/SharedInstance.h"

#include "hub/connection/ClientDataStream.h"
#include "logging/Message.h"
#include "logging/SecretMasking.h"
#include "lookup/PlexaURLParser.h"
#include "platform/AccountInfo.h"
#include "platform/Keychain.h"
#include "session/AuthResponse.h"

#include <QRegularExpression>

#include <map>
#include <mutex>

const QString URLService::kModeratorTokenService = QStringLiteral("Zorvo Plexa Moderator Token");
const QString URLService::kLeaveMeetingQuestion = QStringLiteral("Leave the current meeting?");

namespace {

const QString kClass = QStringLiteral("URLService");
const QString kUrlNotParsable = QStringLiteral("Zorvo Plexa URL Not Parsable");
const QString kPinNotParsable = QStringLiteral("Zorvo Plexa PIN Not Parsable");
const QString kTokenNotStored = QStringLiteral("Zorvo Plexa Moderator Token Not Saved");

// Created on first getInstance; destroy drops it, and the next call creates a new one.
platform::SharedInstance<URLService> g_instance;

bool isSixDigitPin(const QString& pin)
{
    // Exactly six ASCII digits: "012345" matches, while "12345" and "12a456" do not.
    static const QRegularExpression sixDigits(QStringLiteral("^[0-9]{6}$"));
    return sixDigits.match(pin).hasMatch();
}

}  // namespace

std::shared_ptr<URLService> URLService::getInstance()
{
    return g_instance.get([] {
        Message::debug(0, kClass, QStringLiteral("Instantiating URLService"));
        return std::make_shared<URLService>();
    });
}

void URLService::destroy()
{
    g_instance.reset();
}

URLService::URLService() = default;

void URLService::registerConsumer(const std::shared_ptr<URLConsumer>& consumer)
{
    Message::stackTrace(kClass, QStringLiteral("registerConsumer"));
    m_consumers.push_back(consumer);
}

void URLService::performURLAction(const QUrl& link, std::function<void()> done)
{
    Message::stackTrace(kClass, QStringLiteral("performURLAction"));
    // Wraps the optional done callback so every path can call it without a null check.
    auto finished = [done = std::move(done)] {
        if (done) {
            done();
        }
    };
    // Nothing of an earlier link carries over to this one.
    m_queryHubCert.clear();
    m_queryPIN.clear();
    m_queryMeetingID.clear();
    m_queryModeratorToken.clear();
    // A query is handled on this path, and a link without one goes to noQuery.
    m_queryString = linkquery::rawQuery(link);
    if (m_queryString) {
        setValues();
        // A query with an empty last path component cannot be acted on. The alert shows the query
        // with its tokens masked.
        if (lastPathComponent(link).isEmpty()) {
            showAlert(kUrlNotParsable, maskedLinkText(*m_queryString));
            finished();
            return;
        }
        determineAction(link, std::move(finished));
        return;
    }
    // noQuery accepts only localhost links, so any other link without a query is reported.
    if (!noQuery(link, finished)) {
        showAlert(kPinNotParsable, maskedLinkText(link.toString(QUrl::FullyEncoded)));
        finished();
    }
}

void URLService::setValues()
{
    Message::stackTrace(kClass, QStringLiteral("setValues"));
    std::map<QString, QString> values;
    for (const auto& [key, value] : linkquery::pairs(m_queryString.value_or(QString()))) {
        // Keys are matched without case. A later duplicate overwrites an earlier one in the order
        // the pairs come.
        values[key.toLower()] = value;
    }
    const auto take = [&values](const char* key, QString& field) {
        const auto it = values.find(QString::fromLatin1(key));
        if (it != values.end()) {
            field = it->second;
        }
    };
    take("pin", m_queryPIN);
    take("hubcert", m_queryHubCert);
    take("meetingid", m_queryMeetingID);
    const auto token = values.find(QStringLiteral("token"));
    // An empty token is ignored. A non-empty one is stored before any confirmation is asked for.
    if (token != values.end() && !token->second.isEmpty()) {
        m_queryModeratorToken = token->second;
        storeModeratorToken(token->second);
    }
}

bool URLService::noQuery(const QUrl& link, const std::function<void()>& done)
{
    Message::stackTrace(kClass, QStringLiteral("noQuery"));
    if (link.host() != QLatin1String("localhost")) {
        return false;
    }
    if (lastPathComponent(link).toLower() == QLatin1String("disconnect")) {
        leaveMeetingThen(done, done);
    } else if (done) {
        done();
    }
    return true;
}

void URLService::determineAction(const QUrl& link, std::function<void()> done)
{
    Message::stackTrace(kClass, QStringLiteral("determineAction"));
    if (!m_queryModeratorToken.isEmpty()) {
        // A token link keeps the current meeting.
        m_queryModeratorToken.clear();
        continueAction(link);
        if (done) {
            done();
        }
        return;
    }
    // Weak, because the confirmation may answer after the service has been destroyed. done is
    // still called then.
    std::weak_ptr<URLService> weak = weak_from_this();
    leaveMeetingThen(
        [weak, link, done] {
            if (auto self = weak.lock()) {
                self->continueAction(link);
            }
            if (done) {
                done();
            }
        },
        [done] {
            Message::debug(1, kClass, QStringLiteral("The link was not followed: the user stays in the meeting"));
            if (done) {
                done();
            }
        });
}

void URLService::continueAction(const QUrl& link)
{
    if (m_registerDelegatesToCDS) {
        m_registerDelegatesToCDS();
    }
    // Only a "connect" path leads to a consumer call. Its component is compared without case.
    if (lastPathComponent(link).toLower() != QLatin1String("connect")) {
        return;
    }
    // A non-localhost link carrying a hub certificate takes precedence over a meeting ID and a
    // PIN.
    if (link.host() != QLatin1String("localhost") && !m_queryHubCert.isEmpty()) {
        const QString pin = m_queryPIN;
        const QString hubCert = m_queryHubCert;
        forEachConsumer([&](URLConsumer& consumer) { consumer.updateView(pin, hubCert); });
        return;
    }
    if (!m_queryMeetingID.isEmpty()) {
        const QString meetingID = m_queryMeetingID;
        forEachConsumer([&](URLConsumer& consumer) { consumer.updateViewForScheduleMeeting(meetingID); });
        m_queryMeetingID.clear();
        return;
    }
    if (!m_queryPIN.isEmpty()) {
        if (isSixDigitPin(m_queryPIN)) {
            const QString pin = m_queryPIN;
            Message::debug(-1, kClass, QStringLiteral("Query Pin is: ") + Message::maskSecret(pin));
            forEachConsumer([&](URLConsumer& consumer) { consumer.updateLCDs(pin); });
            m_queryPIN.clear();
        } else {
            showAlert(kPinNotParsable, maskedLinkText(link.toString(QUrl::FullyEncoded)));
        }
    }
}

void URLService::leaveMeetingThen(std::function<void()> proceed, std::function<void()> cancelled)
{
    std::weak_ptr<URLService> weak = weak_from_this();
    auto leave = [weak, proceed = std::move(proceed)] {
        if (auto self = weak.lock()) {
            self->forEachConsumer([](URLConsumer& consumer) { consumer.disconnectAndCloseWindows(); });
        }
        if (proceed) {
            proceed();
        }
    };
    // With nothing connected, or no confirmation hook set, the meeting is left without asking.
    if (!meetingConnected() || !m_confirmation) {
        leave();
        return;
    }
    m_confirmation(kLeaveMeetingQuestion, [leave = std::move(leave), cancelled = std::move(cancelled)](bool ok) {
        if (ok) {
            leave();
        } else if (cancelled) {
            cancelled();
        }
    });
}

void URLService::storeModeratorToken(const QString& token)
{
    // No context object: the callback is tied to no receiver's lifetime.
    platform::Keychain::writePassword(
        kModeratorTokenService, platform::AccountInfo::loginName(), token, nullptr,
        [token](const platform::Keychain::WriteResult& result) {
            if (!result.ok) {
                showAlert(kTokenNotStored, result.error);
            }
            // The request carries the token the link brought, stored or not: it is what the
            // user asked the meeting for.
            auto connection = ClientDataStream::currentInstance();
            if (!connection) {
                return;
            }
            const auto auth = connection->getAuthResponse();
            // Promotion is requested only when the open connection's meeting is in strict
            // moderated mode.
            if (auth && auth->moderatedMode == ModeratedMode::STRICT) {
                connection->sendPromoteMeToModerator(token);
            }
        });
}

void URLService::forEachConsumer(const std::function<void(URLConsumer&)>& call)
{
    // A copy: a consumer may register another while it is being told.
    const auto consumers = m_consumers;
    for (const auto& weak : consumers) {
        if (auto consumer = weak.lock()) {
            call(*consumer);
        }
    }
}

bool URLService::meetingConnected() const
{
    // A hook set from outside decides, and otherwise the current data stream's open state does.
    if (m_meetingConnected) {
        return m_meetingConnected();
    }
    auto connection = ClientDataStream::currentInstance();
    return connection && connection->getOpenedSuccess();
}

void URLService::showAlert(const QString& title, const QString& details)
{
    Message::log(title + QStringLiteral(": ") + details);
    Message::showUIAlert(title, details);
}

QString URLService::maskedLinkText(const QString& text)
{
    return secretmasking::maskLinkQuerySecrets(text, secretmasking::LinkSecrets::Tokens);
}

QString URLService::lastPathComponent(const QUrl& link)
{
    QString path = link.path(QUrl::FullyDecoded);
    if (path.isEmpty() || path == QLatin1String("/")) {
        return path;
    }
    // Trailing slashes go first: "/a/connect//" becomes "/a/connect" and gives "connect", while
    // "//" shrinks to "/" and gives an empty name.
    while (path.size() > 1 && path.endsWith(QLatin1Char('/'))) {
        path.chop(1);
    }
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}
