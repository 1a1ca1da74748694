// vekshow: shows a VEK picture file full-screen until a key is pressed.
#include "app/run_sequence.h"
#include "host/host_platform.h"

int main(int argc, char** argv) {
  vekshow::Viewer viewer(vekshow::StartHostPlatform());
  vekshow::RunViewer(viewer, argc, vekshow::HostArguments(argc, argv));
}
