#pragma once
// Builtins that let the map's scripts find the entities of its
// "entities.txt" and read them (rows 145-149), and the boxes of its models (150-151).
#include "script/kcontext.h"

#include <cstdint>

void builtin_find_map_entity(void* host, kcontext_t* c, const uint8_t* args, uint32_t bytes);
void builtin_get_map_entity_key(void* host, kcontext_t* c, const uint8_t* args, uint32_t bytes);
void builtin_get_map_entity_float(void* host, kcontext_t* c, const uint8_t* args, uint32_t bytes);
void builtin_get_map_entity_position(void* host, kcontext_t* c, const uint8_t* args, uint32_t bytes);
void builtin_get_map_entity_heading(void* host, kcontext_t* c, const uint8_t* args, uint32_t bytes);
void builtin_get_model_min(void* host, kcontext_t* c, const uint8_t* args, uint32_t bytes);
void builtin_get_model_max(void* host, kcontext_t* c, const uint8_t* args, uint32_t bytes);
