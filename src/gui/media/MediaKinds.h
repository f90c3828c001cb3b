#pragma once
// Installs the media kinds: the script tables of the video, webcam and movie templates, the
// factories of their managers (video and webcam templates are the players' classes) and the
// registration of the player classes.
namespace vossik {

void InstallMediaKinds();
// Registers VIDEOWIN32MASTER and WEBCAMWIN32MASTER unless registered; a class-registration callback.
void RegisterMediaRunners();

} // namespace vossik
