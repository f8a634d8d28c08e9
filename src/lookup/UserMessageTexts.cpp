/*
 * Holds the fixed table of user-facing message texts and turns it into translated strings. Each
 * row ties a MessageType to its enumerator name written as text, its English source text, a
 * platform tag and a note for translators. userMessageRows hands out the raw rows in the order
 * written here, and translatorComment folds a row's tag and note into one line. userMessageTexts
 * builds a hash from type to translated text on its first call, and userMessageText reads single
 * values from that same hash, so both lookups give the same texts for the whole run.
 */
#include "lookup/UserMessageTexts.h"

#include <QCoreApplication>

namespace {

// Rows share one translation when their English texts are equal, whatever their comments say.
constexpr const char* kTranslationContext = "UserMessages";

// Row order matters only to callers of userMessageRows: lookups by type go through the hash built
// in userMessageTexts, so reordering rows leaves userMessageText unchanged. The array's size is
// fixed at kMessageTypeCount, so a new row needs that count raised too. Several rows repeat an
// English text. For example, the PIN lookup and the scheduled-meeting lookup each have a "problem
// connecting to the enterprise server" row and an "unexpected information" row, and each such pair
// ends up with one shared translation. Each row's second text repeats its enumerator's name.
const std::array<UserMessageRow, kMessageTypeCount> kRows = {{
    {MessageType::PinEntry_PINEntryInstructions_iOS, "PinEntry_PINEntryInstructions_iOS", "Enter PIN & Connect to a Screen", "iOS", "PIN entry instructions"},
    {MessageType::UserAlert_TitleDebugDialog_iOS, "UserAlert_TitleDebugDialog_iOS", "Information for your IT department", "iOS", "Title for debug message dialog"},
    {MessageType::Settings_ManualAddressEmpty_iOS, "Settings_ManualAddressEmpty_iOS", "Please enter an enterprise server address, or switch to automatic configuration", "iOS", "User entered invalid data in app settings and alerted to correct the issue"},
    {MessageType::Settings_ScreenNameEmpty_iOS, "Settings_ScreenNameEmpty_iOS", "Please enter a screen name", "iOS", "User entered invalid data in app settings and alerted to correct the issue"},
    {MessageType::Settings_ManualAddressAndScreenNameEmpty_iOS, "Settings_ManualAddressAndScreenNameEmpty_iOS", "Please enter an enterprise server address, or switch to automatic configuration. Also, please enter a screen name.", "iOS", "User entered invalid data in app settings and alerted to correct the issue"},
    {MessageType::Settings_ManualAddressPlaceholder_iOS, "Settings_ManualAddressPlaceholder_iOS", "Example: plexa.example.com", "iOS", "Placeholder value used in enterprise server address field in app settings used as an example"},
    {MessageType::Lobby_WaitInstructions_iOS, "Lobby_WaitInstructions_iOS", "Wait here for the session to start", "iOS", "Session lobby instructions"},
    {MessageType::Tolvex_PinLookupReturnedBadInfo_iOSAndMacOS, "Tolvex_PinLookupReturnedBadInfo_iOSAndMacOS", "The server responded with unexpected information. Please try connecting again.", "iOSAndMacOS", "Enterprise server error alert"},
    {MessageType::Tolvex_PinLookupCannotConnect_iOSAndMacOS, "Tolvex_PinLookupCannotConnect_iOSAndMacOS", "There was a problem connecting to the enterprise server. Please ensure you have a good network connection and try connecting again.", "iOSAndMacOS", "Enterprise server error alert"},
    {MessageType::Tolvex_PinLookupInvalidPinEnteredShort_iOS, "Tolvex_PinLookupInvalidPinEnteredShort_iOS", "Invalid PIN", "iOS", "Label for incorrect PIN entry"},
    {MessageType::Tolvex_ScheduledMeetingLookupBadURL_iOSAndMacOS, "Tolvex_ScheduledMeetingLookupBadURL_iOSAndMacOS", "The link you were provided to connect is not in the correct format. You can still connect using a PIN.", "iOSAndMacOS", "User attemping to enter a scheduled session with a malformed URL"},
    {MessageType::Tolvex_ScheduledMeetingLookupReturnedBadInfo_iOSAndMacOS, "Tolvex_ScheduledMeetingLookupReturnedBadInfo_iOSAndMacOS", "The server responded with unexpected information. Please try connecting again.", "iOSAndMacOS", "There was a problem with a response from the enterprise server"},
    {MessageType::Tolvex_ScheduledMeetingLookupCannotConnect_iOSAndMacOS, "Tolvex_ScheduledMeetingLookupCannotConnect_iOSAndMacOS", "There was a problem connecting to the enterprise server. Please ensure you have a good network connection and try connecting again.", "iOSAndMacOS", "There was a problem connecting to the enterprise server"},
    {MessageType::Tolvex_ScheduledMeetingsNotSupported_iOSAndMacOS, "Tolvex_ScheduledMeetingsNotSupported_iOSAndMacOS", "Scheduled sessions are not supported by your organization's enterprise server version", "iOSAndMacOS", "User alerted the server doesn't support scheduled sessions"},
    {MessageType::Tolvex_ScheduledMeetingURLRecievedWhileConnected_iOS, "Tolvex_ScheduledMeetingURLRecievedWhileConnected_iOS", "You're already connected to a session.  To join another session, please disconnect first.", "iOS", "User attempted to enter a scheduled session while already connected to a session"},
    {MessageType::Settings_AutoDiscoverFailed_iOS, "Settings_AutoDiscoverFailed_iOS", "Your enterprise server wasn't found. Please ensure you're connected to your corporate network and try again, or manually enter the server address in settings.", "iOS", "App could not contact the enterprise server"},
    {MessageType::Reconnect_DoesNotSupportAutoReconnect_iOS, "Reconnect_DoesNotSupportAutoReconnect_iOS", "Newer versions of the server software (3.0 or above) support auto-reconnect after returning to the app. To connect again please enter the current PIN.", "iOS", "The app can not auto reconnect because he current HUB does not support reconnect"},
    {MessageType::Lock_MeetingLockedBeforeJoin_iOS, "Lock_MeetingLockedBeforeJoin_iOS", "This session has been locked by another attendee. Joining is not allowed.", "iOS", "User attempted to join a session that has been locked"},
    {MessageType::Session_MeetingEndedByAttendee_iOS, "Session_MeetingEndedByAttendee_iOS", "This session was ended by another attendee", "iOS", "The session was terminated by another attendee"},
    {MessageType::Reconnect_ReconnectInvalid_iOS, "Reconnect_ReconnectInvalid_iOS", "The session you were attending no longer exists", "iOS", "Reconnect didn't succeed because the session no longer exists"},
    {MessageType::Present_StreamPresenterDropped_iOS, "Present_StreamPresenterDropped_iOS", "The presenter left the session. Please select another presenter.", "iOS", "The current presenter has left the session.  Note that this string is prepended with the presenter's name"},
    {MessageType::Present_StreamPresenterStopped_iOS, "Present_StreamPresenterStopped_iOS", "The presenter stopped presenting. Please select another presenter.", "iOS", "The current presenter has stopped sharing  Note that this string is prepended with the presenter's name"},
    {MessageType::Drop_StreamRemoteDropped_iOS, "Drop_StreamRemoteDropped_iOS", "Another attendee has disconnected you from the session", "iOS", "User was dropped from the session by another attendee"},
    {MessageType::Drop_StreamFailed_iOS, "Drop_StreamFailed_iOS", "Your session was interrupted. Please ensure you have a good network connection and try connecting again.", "iOS", "A technical issue disrupted the session"},
    {MessageType::Connect_Connecting_iOS, "Connect_Connecting_iOS", "CONNECTING", "iOS", "Message to user stating the app is connecting to a Plexa HUB"},
    {MessageType::Connect_ConnectedTo_iOS, "Connect_ConnectedTo_iOS", "Connected to:", "iOS", "Label for the Plexa Hub the app is currently connected to"},
    {MessageType::Atendees_Attendees_iOS, "Atendees_Attendees_iOS", "Attendees", "iOS", "Label for the current attendees in the session"},
    {MessageType::Present_Files_iOS, "Present_Files_iOS", "Files", "iOS", "Label for files available for sharing"},
    {MessageType::Present_Presenting_iOS, "Present_Presenting_iOS", "Presenting", "iOS", "Label for who is currently presenting"},
    {MessageType::Disconnect_Disconnect_iOS, "Disconnect_Disconnect_iOS", "Disconnect", "iOS", "Button to disconnect from the Plexa HUB"},
    {MessageType::Confirmation_OK_iOS, "Confirmation_OK_iOS", "OK", "iOS", "Button to dismiss a dialog"},
    {MessageType::Request_MoreInfo_iOS, "Request_MoreInfo_iOS", "More", "iOS", "Button to get more information on an error"},
    {MessageType::Confirmation_Cancel_iOS, "Confirmation_Cancel_iOS", "Cancel", "iOS", "Button to cancel a dialog"},
    {MessageType::Exit_Exit_iOS, "Exit_Exit_iOS", "Exit", "iOS", "Button to exit the session lobby"},
    {MessageType::Wellcome_Welcome_iOS, "Wellcome_Welcome_iOS", "Welcome", "iOS", "Label welcoming the user to the session lobby"},
    {MessageType::Settings_ScreenName_iOS, "Settings_ScreenName_iOS", "Screen Name", "iOS", "Label for text box allowing user to enter their screen name"},
    {MessageType::Settings_Automatic_iOS, "Settings_Automatic_iOS", "Automatic", "iOS", "Segmented button to select automatic enterprise server discovery"},
    {MessageType::Settings_Manual_iOS, "Settings_Manual_iOS", "Manual", "iOS", "Segmented button to select manual enterprise server entry"},
    {MessageType::Settings_Save_iOS, "Settings_Save_iOS", "Save", "iOS", "Button to save changes to settings"},
    {MessageType::Settings_EnterpriseServer_iOS, "Settings_EnterpriseServer_iOS", "Enterprise Server", "iOS", "Label for text box allowing  user to enter an enterprise server address manually"},
    {MessageType::Settings_ServerConfiguration_iOS, "Settings_ServerConfiguration_iOS", "Server Configuration", "iOS", "Label for text box allowing  to choose between automatic or manual enterprise server congifuration"},
    {MessageType::Present_Displays_iOS, "Present_Displays_iOS", "Displays", "iOS", "Label for displays available for sharing"},
    {MessageType::Present_FileAdded_iOS, "Present_FileAdded_iOS", "A document is ready for presenting after connecting to a session", "iOS", "Message to user stating a document was received from the OS and is ready to share during the next session"},
    {MessageType::Present_NoFilesAvailableToShare_iOS, "Present_NoFilesAvailableToShare_iOS", "No documents are available.  To share a document, send it to the Zorvo Plexa app from another app.", "iOS", "Message to user giving instructions on how to add documents to share"},
    {MessageType::Drop_Drop_iOS, "Drop_Drop_iOS", "Drop", "iOS", "Label for button that allows the user to drop another user from the session"},
    {MessageType::Present_Takeover_iOS, "Present_Takeover_iOS", "Take Over", "iOS", "Label for the currently available displays a user can present to"},
    {MessageType::Present_NumberOfUsersPresenting_iOS, "Present_NumberOfUsersPresenting_iOS", "Presenters:", "iOS", "Label for the number of attendeeds presenting to a display, appended with 1, 2, 3, or 4"},
    {MessageType::Present_Display_iOS, "Present_Display_iOS", "Display:", "iOS", "Label for a display name, appended with 1, 2, 3, 4, 5, 6, 7, or 8"},
    {MessageType::Present_Stop_iOS, "Present_Stop_iOS", "Stop Presenting", "iOS", "Text for button to stop presenting"},
    {MessageType::StateChange_UserLockedSession_iOS, "StateChange_UserLockedSession_iOS", "The session has been locked by another attendee", "iOS", "Message to notify user that someone has locked the session"},
    {MessageType::StateChange_UserUnLockedSession_iOS, "StateChange_UserUnLockedSession_iOS", "The session has been unlocked by another attendee", "iOS", "Message to notify user that someone has unlocked the session"},
    {MessageType::Present_ShareTo_iOS, "Present_ShareTo_iOS", "SHARE TO:", "iOS", "Label for displays available for sharing"},
    {MessageType::Present_StartPresenting_iOS, "Present_StartPresenting_iOS", "START PRESENTING", "iOS", "Button to start presenging a document"},
    {MessageType::Present_PresentStoppedDisplayTakenOverOrMeetingUnlocked_iOS, "Present_PresentStoppedDisplayTakenOverOrMeetingUnlocked_iOS", "Your presentation has been stopped.  Either the display you were presenting on was taken over by another attendee, or the session was unlocked.", "iOS", "Message to user stating their presentation was stopped by display takover by another attendee, or the session was unlocked"},
    {MessageType::PinEntry_PINEntryHeader_iOS, "PinEntry_PINEntryHeader_iOS", "Enter PIN", "iOS", "Simplified PIN entry instructions"},
    {MessageType::General_ZorvoPlexaBrand_iOS, "General_ZorvoPlexaBrand_iOS", "Zorvo Plexa", "iOS", "Official Zorvo Plexa Brand string"},
    {MessageType::Present_LiveOnPlexa_iOS, "Present_LiveOnPlexa_iOS", "LIVE on Zorvo Plexa Solution", "iOS", "Header label for presented content"},
    {MessageType::Attendees_RequestModerator_iOS, "Attendees_RequestModerator_iOS", "REQUEST TO BE MODERATOR", "iOS", "Button to request to be assigned the moderator role (strict mode)"},
    {MessageType::Attendees_Moderator_iOS, "Attendees_Moderator_iOS", "MODERATOR", "iOS", "Lable for an attendee who has the moderator role"},
    {MessageType::Attendees_Presenter_iOS, "Attendees_Presenter_iOS", "PRESENTER", "iOS", "Lable for an attendee who has the presenter role"},
    {MessageType::Attendees_EnterEmailForModeratorInvite_iOS, "Attendees_EnterEmailForModeratorInvite_iOS", "Enter your email associated with Plexa", "iOS", "Instructions to reqeust moderator rights"},
    {MessageType::Attendees_RoleChangeModerator_iOS, "Attendees_RoleChangeModerator_iOS", "You are now a moderator", "iOS", "Message to user if their role has changed to moderator"},
    {MessageType::Attendees_RoleChangePresenter_iOS, "Attendees_RoleChangePresenter_iOS", "You are now a presenter", "iOS", "Message to user if their role has changed to presenter"},
    {MessageType::Attendees_CheckEmailForModeratorInvite_iOS, "Attendees_CheckEmailForModeratorInvite_iOS", "Check your email for a moderator invite", "iOS", "Message to user that they should check email for an invite that includes a link to reopen the app and get moderator rights"},
    {MessageType::Attendees_NoPresentRights_iOS, "Attendees_NoPresentRights_iOS", "You do not have permission to present", "iOS", "Message to user if they attemp  to present but do not have moderator or presenter rights"},
    {MessageType::Status_Connected_iOS, "Status_Connected_iOS", "CONNECTED", "iOS", "Label indicating the app is connected to a hub.  A graphical checkmark follows"},
    {MessageType::Status_ConnectionStrength_iOS, "Status_ConnectionStrength_iOS", "Connection Strength", "iOS", "Label before the connection strenght with the HUB"},
    {MessageType::Status_Good_iOS, "Status_Good_iOS", "GOOD", "iOS", "Label for good connection strenght"},
    {MessageType::Status_Moderate_iOS, "Status_Moderate_iOS", "MODERATE", "iOS", "Label for moderate connection strenght"},
    {MessageType::Status_Poor_iOS, "Status_Poor_iOS", "POOR", "iOS", "Label for poor connection strenght"},
    {MessageType::Attendees_AttendeeNewRoleSuccessful_iOS, "Attendees_AttendeeNewRoleSuccessful_iOS", "The attendee has been granted the new role you assigned", "iOS", "Messsage to user that a new role they assigned someone was successfully applied"},
    {MessageType::Attendees_BecomeModeratorSelfPromoted_iOS, "Attendees_BecomeModeratorSelfPromoted_iOS", "Become Moderator", "iOS", "Button to request to be assigned the moderator role (self promoted mode)"},
    {MessageType::Attendees_NoLongerModerated_iOS, "Attendees_NoLongerModerated_iOS", "The meeting is no longer moderated", "iOS", "Message to user if the meeting is no longer moderated"},
    {MessageType::Status_TolvexUnableToAcceptModeratorRequest_iOS, "Status_TolvexUnableToAcceptModeratorRequest_iOS", "The service to request Moderator invite is down. Please contact your IT Admin and try later", "iOS", "Message to user that the server service responsible for granting moderator requests is down"},
    {MessageType::Attendees_Viewer_iOS, "Attendees_Viewer_iOS", "VIEWER", "iOS", "Lable for an attendee who has the viewer role"},
    {MessageType::Attendees_RoleChangeViewer_iOS, "Attendees_RoleChangeViewer_iOS", "You are now a viewer", "iOS", "Message to user if their role has changed to viewer"},
    {MessageType::PinEntry_ZorvoPrivacyNotice_iOS, "PinEntry_ZorvoPrivacyNotice_iOS", "Zorvo Privacy Notice", "iOS", "Button to take user to Zorvo's online privacy notice"},
    {MessageType::ViewAllCaps_View_iOS, "ViewAllCaps_View_iOS", "VIEW", "iOS", "Button to toggle drawer view containing presenter collection"},
    {MessageType::PresentAllCaps_Present_iOS, "PresentAllCaps_Present_iOS", "PRESENT", "iOS", "Button to initiate present workflow"},
}};

}  // namespace

// Builds the note a translator sees beside a text from the row's platform tag and description. It
// plays no part in the lookup: translate in userMessageTexts is given no comment or
// disambiguation, so two rows with equal English cannot be told apart there.
QString UserMessageRow::translatorComment() const
{
    // For example, the first row yields "platform: iOS - PIN entry instructions". The tag is read
    // as Latin-1, which covers the only two tags this table uses, "iOS" and "iOSAndMacOS"; the
    // description is read as UTF-8.
    return QStringLiteral("platform: ") + QString::fromLatin1(platform) + QStringLiteral(" - ")
        + QString::fromUtf8(description);
}

// Hands out the table itself rather than a copy, in the order written above. The table has static
// storage, so the reference stays valid for the whole run.
const std::array<UserMessageRow, kMessageTypeCount>& userMessageRows()
{
    return kRows;
}

// Returns the same hash on every call. The texts are translated only once, while the first call
// builds the hash. A translator installed or swapped later changes nothing here, and a first call
// made before any translator is installed fixes the English texts for the rest of the run.
const QHash<MessageType, QString>& userMessageTexts()
{
    // Built under the run-once guard of a function-local static.
    static const QHash<MessageType, QString> texts = [] {
        // The table is filled in a local and then returned, so the static only ever holds a
        // complete table and never a partly built one.
        QHash<MessageType, QString> table;
        // Room for one entry per row is reserved up front, so the hash does not grow while the
        // rows are inserted.
        table.reserve(kMessageTypeCount);
        for (const UserMessageRow& row : kRows) {
            // translate looks up a text by context and English source text only. When no
            // translation is loaded, it returns the English text, so an untranslated message still
            // reads in English. If two rows carried the same type, insert would keep the text of
            // the later row.
            table.insert(row.type, QCoreApplication::translate(kTranslationContext, row.english));
        }
        return table;
    }();
    // The returned reference points at the static hash and stays valid until the program ends.
    return texts;
}

// Looks up one message by type. QHash::value gives an empty QString for a type with no entry, so
// such a caller gets "" and no error. The first call to this function or to userMessageTexts fixes
// the translations for the run.
QString userMessageText(MessageType type)
{
    return userMessageTexts().value(type);
}
