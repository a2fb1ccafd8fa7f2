#pragma once

// Base of every event that travels on the event bus. Event families (ConnectionEvent, SceneEvent,
// …) derive from it directly, concrete events from a family.
class RiverEvent {
 public:
  virtual ~RiverEvent() = default;
};

// Marker base of the states of holders that take part in the bus (version check, tools, scenes).
struct RiverState {};
