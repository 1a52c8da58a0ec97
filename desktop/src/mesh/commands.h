// The page commands of nearby mode.
//
// Nearby mode runs while the process-wide slot holds an instance: mesh_start
// fills it, mesh_stop empties it, the other commands act on what it holds.
// Every command runs inline on the main thread and holds the slot's lock for
// its whole run, then the instance's locks one at a time (mesh.h). No command
// waits on a peer: lines go out through the links' writers (link_writer.h).
// Results are JSON in the records' declared member order; errors are the
// texts the page shows:
//   mesh_start    StartReply {"id"}; the text of a failed listener bind, local
//                 address query or responder creation. While running it answers
//                 the running instance's id and ignores the nick.
//   mesh_stop     ends the instance: when it returns, the listener is closed
//                 and its accept thread has ended, every connection of the
//                 instance is shut down and the instance emits nothing more;
//                 its other threads end by themselves shortly after.
//   mesh_join     replaces the announced channel list and broadcasts it.
//   mesh_send     the MeshMsg sent to every linked peer;
//                 "nearby mode is not running".
//   mesh_send_to  sends one passed-through frame to one peer and answers with
//                 the outcome of that write, once known: at once, or later from
//                 the link's writer thread; "nearby mode is not running",
//                 "no such peer", "no link to that peer", or the write's error
//                 text (the peer is then unlinked).
//   mesh_peers    the linked peers as an array of Peer, empty while off.
#pragma once

#include <expected>
#include <functional>
#include <string>
#include <vector>

#include "framework/app_handle.h"
#include "framework/json.h"

namespace quorl::mesh {

std::expected<framework::Json, std::string> mesh_start(const framework::AppHandle& app, std::string nick);
void mesh_stop();
void mesh_join(std::vector<std::string> chans);
std::expected<framework::Json, std::string> mesh_send(std::string chan, std::string body, std::string kind,
                                                      std::string reply_to);
// Called exactly once, on any thread.
using SendToAnswer = std::function<void(std::expected<void, std::string>)>;
void mesh_send_to(std::string peer, std::string t, framework::Json d, SendToAnswer answer);
framework::Json mesh_peers();

}  // namespace quorl::mesh
