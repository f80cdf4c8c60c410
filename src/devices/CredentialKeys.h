#pragma once
// The credential store's names of the two service credentials. The service clients read and
// write them; the home archive carries them from one installation to another.

namespace havrelo::CredentialKeys {

// The SmartThings personal access token.
inline constexpr const char* SmartThingsToken = "STAccessToken";
// The user name a Hue bridge issued.
inline constexpr const char* HueUserName = "HueHubUserName";

}  // namespace havrelo::CredentialKeys
