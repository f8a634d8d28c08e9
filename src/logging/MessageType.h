/*
 * Numbers each user-visible message text with a fixed integer from 0 to 78. Each identifier's
 * number comes from its position after the explicit 0, and the count constant is checked against
 * the last identifier at compile time. A qHash overload lets identifiers serve directly as keys in
 * Qt hash containers. UserMessages has no members and groups nothing beyond its name.
 */
#pragma once

#include <cstddef>

// Identifiers of the client's user-visible message texts, numbered 0..78 in this order.
// The texts themselves come from the user-message table of the lookup code.
enum class MessageType : int {
    // Only this identifier has an explicit value; every later one is its predecessor plus one, so
    // inserting or removing an identifier shifts the numbers of all that follow.
    PinEntry_PINEntryInstructions_iOS = 0,
    UserAlert_TitleDebugDialog_iOS,
    Settings_ManualAddressEmpty_iOS,
    Settings_ScreenNameEmpty_iOS,
    Settings_ManualAddressAndScreenNameEmpty_iOS,
    Settings_ManualAddressPlaceholder_iOS,
    Lobby_WaitInstructions_iOS,
    Tolvex_PinLookupReturnedBadInfo_iOSAndMacOS,
    Tolvex_PinLookupCannotConnect_iOSAndMacOS,
    Tolvex_PinLookupInvalidPinEnteredShort_iOS,
    Tolvex_ScheduledMeetingLookupBadURL_iOSAndMacOS,
    Tolvex_ScheduledMeetingLookupReturnedBadInfo_iOSAndMacOS,
    Tolvex_ScheduledMeetingLookupCannotConnect_iOSAndMacOS,
    Tolvex_ScheduledMeetingsNotSupported_iOSAndMacOS,
    Tolvex_ScheduledMeetingURLRecievedWhileConnected_iOS,
    Settings_AutoDiscoverFailed_iOS,
    Reconnect_DoesNotSupportAutoReconnect_iOS,
    Lock_MeetingLockedBeforeJoin_iOS,
    Session_MeetingEndedByAttendee_iOS,
    Reconnect_ReconnectInvalid_iOS,
    Present_StreamPresenterDropped_iOS,
    Present_StreamPresenterStopped_iOS,
    Drop_StreamRemoteDropped_iOS,
    Drop_StreamFailed_iOS,
    Connect_Connecting_iOS,
    Connect_ConnectedTo_iOS,
    Atendees_Attendees_iOS,
    Present_Files_iOS,
    Present_Presenting_iOS,
    Disconnect_Disconnect_iOS,
    Confirmation_OK_iOS,
    Request_MoreInfo_iOS,
    Confirmation_Cancel_iOS,
    Exit_Exit_iOS,
    Wellcome_Welcome_iOS,
    Settings_ScreenName_iOS,
    Settings_Automatic_iOS,
    Settings_Manual_iOS,
    Settings_Save_iOS,
    Settings_EnterpriseServer_iOS,
    Settings_ServerConfiguration_iOS,
    Present_Displays_iOS,
    Present_FileAdded_iOS,
    Present_NoFilesAvailableToShare_iOS,
    Drop_Drop_iOS,
    Present_Takeover_iOS,
    Present_NumberOfUsersPresenting_iOS,
    Present_Display_iOS,
    Present_Stop_iOS,
    StateChange_UserLockedSession_iOS,
    StateChange_UserUnLockedSession_iOS,
    Present_ShareTo_iOS,
    Present_StartPresenting_iOS,
    Present_PresentStoppedDisplayTakenOverOrMeetingUnlocked_iOS,
    PinEntry_PINEntryHeader_iOS,
    General_ZorvoPlexaBrand_iOS,
    Present_LiveOnPlexa_iOS,
    Attendees_RequestModerator_iOS,
    Attendees_Moderator_iOS,
    Attendees_Presenter_iOS,
    Attendees_EnterEmailForModeratorInvite_iOS,
    Attendees_RoleChangeModerator_iOS,
    Attendees_RoleChangePresenter_iOS,
    Attendees_CheckEmailForModeratorInvite_iOS,
    Attendees_NoPresentRights_iOS,
    Status_Connected_iOS,
    Status_ConnectionStrength_iOS,
    Status_Good_iOS,
    Status_Moderate_iOS,
    Status_Poor_iOS,
    Attendees_AttendeeNewRoleSuccessful_iOS,
    Attendees_BecomeModeratorSelfPromoted_iOS,
    Attendees_NoLongerModerated_iOS,
    Status_TolvexUnableToAcceptModeratorRequest_iOS,
    Attendees_Viewer_iOS,
    Attendees_RoleChangeViewer_iOS,
    PinEntry_ZorvoPrivacyNotice_iOS,
    ViewAllCaps_View_iOS,
    // Must stay last: the static_assert below measures the count through this identifier.
    PresentAllCaps_Present_iOS,
};

// Must be raised by hand whenever an identifier is added; the assertion below then rejects any
// mismatch.
inline constexpr int kMessageTypeCount = 79;
// Any addition or removal that leaves the count unchanged fails to compile here, whether it
// happens in the middle or at the end.
static_assert(static_cast<int>(MessageType::PresentAllCaps_Present_iOS) == kMessageTypeCount - 1);

// An identifier's hash is its number.
inline std::size_t qHash(MessageType type, std::size_t seed = 0) noexcept
{
    // XOR with the seed, for example 7 with seed 3 gives 4; within one seed, distinct identifiers
    // always give distinct hashes. Qt's hash containers find this overload through
    // argument-dependent lookup.
    return static_cast<std::size_t>(type) ^ seed;
}

// Groups the message identifiers; it has no state of its own.
class UserMessages {
public:
    // Defaulted and memberless; constructing it has no effect.
    UserMessages() = default;
};
