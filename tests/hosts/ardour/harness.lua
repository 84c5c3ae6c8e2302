-- Headless Ardour 7 session driver, run by `ardour7-lua harness.lua JOB.lua`.
--
-- JOB.lua returns a table that the Python driver (ardour_session.py) writes.
-- One invocation does one step, selected by job.mode:
--   "record"  create a session on the Dummy backend, add one stereo track and
--             record its input for job.record_frames samples.  The driver then
--             overwrites the recorded files with known audio.
--   "process" load that session, trim the take to job.length samples, switch
--             off region fades, bounce the bare region (the input), add the
--             plug-in, set fixed parameters, write automation in Play mode,
--             bounce the track through the plug-in, save.
--   "reload"  load the saved session again, read the plug-in back and bounce
--             through it once more.
-- Every step writes its findings as JSON to job.result_path.

local job = dofile (arg[1])

-- JSON encoding -------------------------------------------------------------

local function json_string (s)
	local map = { ['"'] = '\\"', ['\\'] = '\\\\', ['\n'] = '\\n', ['\r'] = '\\r', ['\t'] = '\\t' }
	return '"' .. s:gsub ('[%c"\\]', function (c)
		return map[c] or string.format ('\\u%04x', c:byte ())
	end) .. '"'
end

-- A table whose keys are exactly 1..n is a JSON array; an empty table is
-- written as [] since every table this script leaves empty is a list.
local function is_array (t)
	local n = 0
	for _ in pairs (t) do n = n + 1 end
	for i = 1, n do
		if t[i] == nil then return false end
	end
	return true
end

local function to_json (v)
	local tv = type (v)
	if v == nil then
		return "null"
	elseif tv == "boolean" then
		return v and "true" or "false"
	elseif tv == "number" then
		if v ~= v or v == math.huge or v == -math.huge then return "null" end
		if math.type (v) == "integer" then return string.format ("%d", v) end
		return string.format ("%.17g", v)
	elseif tv == "string" then
		return json_string (v)
	elseif tv == "table" then
		local items = {}
		if is_array (v) then
			for _, x in ipairs (v) do items[#items + 1] = to_json (x) end
			return "[" .. table.concat (items, ",") .. "]"
		end
		local keys = {}
		for k in pairs (v) do keys[#keys + 1] = tostring (k) end
		table.sort (keys)
		for _, k in ipairs (keys) do
			items[#items + 1] = json_string (k) .. ":" .. to_json (v[k])
		end
		return "{" .. table.concat (items, ",") .. "}"
	end
	return json_string (tostring (v))
end

local result = { mode = job.mode, ok = false, notes = {} }

local function note (msg)
	print ("[harness] " .. msg)
	result.notes[#result.notes + 1] = msg
end

local function write_result ()
	local f = assert (io.open (job.result_path, "w"))
	f:write (to_json (result), "\n")
	f:close ()
end

-- Fail loudly: the message lands in the result file and on stdout, and the
-- Lua error makes ardour7-lua exit non-zero.
local function fail (msg)
	result.error = msg
	write_result ()
	error (msg, 0)
end

local function check (cond, msg)
	if not cond then fail (msg) end
	return cond
end

-- Waits with a bounded number of polls, since Session state changes happen
-- in the engine's threads.
local function wait_until (what, pred, seconds)
	local deadline = ARDOUR.LuaAPI.monotonic_time () + seconds * 1e6
	while not pred () do
		if ARDOUR.LuaAPI.monotonic_time () > deadline then
			fail ("timed out waiting for " .. what)
		end
		ARDOUR.LuaAPI.usleep (5000)
	end
end

-- Engine and session ---------------------------------------------------------

local function setup_backend ()
	-- Release builds hide the Dummy backend unless this is switched off.
	ARDOUR.config ():set_hide_dummy_backend (false)
	local be = AudioEngine:set_backend ("None (Dummy)", "", "")
	check (be and not be:isnil (), "cannot select the None (Dummy) backend")
	be:set_device_name (job.device)
	be:set_buffer_size (job.buffer_size)
	be:set_driver (job.driver_speed)
	result.backend = {
		name = AudioEngine:current_backend_name (),
		device = be:device_name (),
		buffer_size = job.buffer_size,
		driver = be:driver_name (),
	}
end

local function the_track ()
	for r in Session:get_tracks ():iter () do
		if r:name () == job.track_name then return r:to_track () end
	end
	fail ("no track named " .. job.track_name)
end

local function the_region (track)
	local found = nil
	for r in track:playlist ():region_list ():iter () do
		check (found == nil, "more than one region on the track")
		found = r
	end
	return check (found, "no region on the track")
end

local function region_info (r)
	local ar = r:to_audioregion ()
	local info = {
		name = r:name (),
		position = r:position ():samples (),
		start = r:start ():samples (),
		length = r:length ():samples (),
		fade_in_active = ar:fade_in_active (),
		fade_out_active = ar:fade_out_active (),
		envelope_active = ar:envelope_active (),
		scale_amplitude = ar:scale_amplitude (),
		sources = {},
	}
	for i = 0, ar:n_channels () - 1 do
		info.sources[#info.sources + 1] = r:source (i):to_filesource ():path ()
	end
	return info
end

-- Bounces [0, length) of the track.  endpoint nil means no processing at
-- all (the playlist as read from disk); otherwise processing runs up to and
-- including the endpoint processor.
local function bounce (track, endpoint, name)
	local proc = endpoint or ARDOUR.LuaAPI.nil_proc ()
	local include = endpoint ~= nil
	check (track:bounceable (proc, include), "track is not bounceable at this endpoint")
	local itt = ARDOUR.InterThreadInfo ()
	local t0 = ARDOUR.LuaAPI.monotonic_time ()
	local r = track:bounce_range (0, job.length, itt, proc, include, name)
	check (r and not r:isnil (), "bounce_range returned no region (" .. name .. ")")
	local info = region_info (r)
	info.seconds = (ARDOUR.LuaAPI.monotonic_time () - t0) / 1e6
	return info
end

-- Plug-in parameters ----------------------------------------------------------

local function interpolation_name (style)
	for _, n in ipairs ({ "Discrete", "Linear", "Curved" }) do
		if style == Evoral.InterpolationStyle[n] then return n:lower () end
	end
	return tostring (style)
end

local function state_name (state)
	for _, n in ipairs ({ "Off", "Play", "Write", "Touch", "Latch" }) do
		if state == ARDOUR.AutoState[n] then return n:lower () end
	end
	return tostring (state)
end

-- The automatable inputs of the first plug-in instance.  `index` is the
-- n-th control (what LuaAPI.set_processor_param and plugin_automation take),
-- `id` is the plug-in's own parameter number (the LV2 port index, the VST3
-- parameter position) that Evoral.Parameter takes.
local function plugin_inputs (proc)
	local plug = proc:to_insert ():plugin (0)
	local list = {}
	for n = 0, plug:parameter_count () - 1 do
		local id, refs = plug:nth_parameter (n, true)
		if refs[2] and plug:parameter_is_input (id) then
			local _, d = plug:get_parameter_descriptor (id, ARDOUR.ParameterDescriptor ())
			local pd = d[2]
			list[#list + 1] = {
				index = n, id = id, label = plug:parameter_label (id),
				lower = pd.lower, upper = pd.upper, normal = pd.normal,
				toggled = pd.toggled, integer_step = pd.integer_step,
				logarithmic = pd.logarithmic, enumeration = pd.enumeration,
			}
		end
	end
	return list
end

local function find_param (inputs, want)
	for _, p in ipairs (inputs) do
		if want.index ~= nil and p.index == want.index then return p end
		if want.index == nil and p.label == want.name then return p end
	end
	local names = {}
	for _, p in ipairs (inputs) do names[#names + 1] = string.format ("#%d %q", p.index, p.label) end
	fail (string.format ("no parameter %s; the plug-in has: %s",
		want.index ~= nil and ("#" .. want.index) or string.format ("%q", want.name),
		table.concat (names, ", ")))
end

local function control_of (proc, p)
	local ac = proc:to_automatable ():automation_control (
		Evoral.Parameter (ARDOUR.AutomationType.PluginAutomation, 0, p.id), false)
	check (not ac:isnil (), "no automation control for parameter " .. p.label)
	return ac
end

local function automation_of (proc, p)
	local al, cl = ARDOUR.LuaAPI.plugin_automation (proc, p.index)
	local ac = control_of (proc, p)
	local events = {}
	for ev in cl:events ():iter () do
		events[#events + 1] = { ev.when:samples (), ev.value }
	end
	return {
		index = p.index, id = p.id, label = p.label,
		state = state_name (ac:automation_state ()),
		interpolation = interpolation_name (cl:interpolation ()),
		events = events,
		value_at_zero = cl:eval (Temporal.timepos_t (0)),
	}
end

-- Current value of every input: `value` is what the plug-in holds,
-- `control` what Ardour's control holds.
local function read_values (proc, inputs)
	local out = {}
	for _, p in ipairs (inputs) do
		local v = ARDOUR.LuaAPI.get_processor_param (proc, p.index, true)
		out[#out + 1] = {
			index = p.index, id = p.id, label = p.label, value = v,
			control = control_of (proc, p):get_value (),
			state = state_name (control_of (proc, p):automation_state ()),
		}
	end
	return out
end

local function plugin_info (proc, inputs)
	local pi = proc:to_insert ()
	local plug = pi:plugin (0)
	return {
		name = plug:name (), unique_id = plug:unique_id (), label = plug:label (),
		maker = plug:maker (), instances = pi:get_count (),
		signal_latency = proc:signal_latency (),
		parameters = inputs,
	}
end

local function plugin_type (name)
	local t = ARDOUR.PluginType[name]
	check (t ~= nil, "unknown plug-in type " .. tostring (name))
	return t
end

-- Puts the transport at 0 so that automated controls show their value
-- there (a locate re-evaluates automation in Play mode).
local function locate_zero ()
	Session:request_locate (0, false, ARDOUR.LocateTransportDisposition.MustStop,
		ARDOUR.TransportRequestSource.TRS_UI)
	wait_until ("locate to 0", function ()
		return Session:transport_sample () == 0 and Session:transport_stopped ()
	end, 30)
	-- let the butler and the next process cycles apply the locate
	ARDOUR.LuaAPI.usleep (200000)
end

-- Waits for a number of engine cycles so that changes made from this
-- thread (plug-in settings, latency updates) have gone through processing.
local function settle ()
	for _ = 1, job.settle_cycles do
		check (ARDOUR.LuaAPI.wait_for_process_callback (1, 2000000), "the engine stopped processing")
	end
	ARDOUR.LuaAPI.usleep (100000)
end

-- Steps ----------------------------------------------------------------------

local function do_record ()
	local s = create_session (job.session_dir, job.session_name, job.sample_rate)
	check (s ~= nil, "create_session failed for " .. job.session_dir)
	-- 32-bit float WAV sources, so the driver can overwrite them verbatim.
	Session:cfg ():set_native_file_header_format (ARDOUR.HeaderFormat.WAVE)
	Session:cfg ():set_native_file_data_format (ARDOUR.SampleFormat.Float)
	Session:cfg ():set_use_region_fades (false)
	result.sample_rate = Session:nominal_sample_rate ()

	local tl = Session:new_audio_track (2, 2, nil, 1, job.track_name,
		ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true)
	check (tl:size () == 1, "could not create the track")
	local track = the_track ()
	for i = 0, 1 do
		local port = track:input ():audio (i)
		port:disconnect_all ()
		port:connect (job.capture_ports[i + 1])
	end
	track:rec_enable_control ():set_value (1, PBD.GroupControlDisposition.NoGroup)
	Session:maybe_enable_record (false)
	wait_until ("record enable", function ()
		-- Session::RecordState is not bound in Lua; 0 is Disabled
		return Session:record_status () ~= 0
	end, 30)

	local t0 = ARDOUR.LuaAPI.monotonic_time ()
	Session:request_roll (ARDOUR.TransportRequestSource.TRS_UI)
	wait_until ("recording " .. job.record_frames .. " samples", function ()
		return Session:transport_sample () >= job.record_frames
	end, job.step_timeout)
	Session:request_stop (false, false, ARDOUR.TransportRequestSource.TRS_UI)
	wait_until ("transport stop", function () return Session:transport_stopped () end, 30)
	wait_until ("the take", function ()
		return track:playlist ():region_list ():size () > 0
	end, 30)
	result.record_seconds = (ARDOUR.LuaAPI.monotonic_time () - t0) / 1e6
	track:rec_enable_control ():set_value (0, PBD.GroupControlDisposition.NoGroup)

	result.region = region_info (the_region (track))
	check (#result.region.sources == 2, "the take does not have two channels")
	check (result.region.length >= job.length,
		string.format ("the take has %d samples, fewer than %d", result.region.length, job.length))
	check (Session:save_state ("", false, false, false, false, false) == 0, "save_state failed")
	close_session ()
end

local function do_process ()
	local s = load_session (job.session_dir, job.session_name)
	check (s ~= nil, "load_session failed for " .. job.session_dir)
	result.sample_rate = Session:nominal_sample_rate ()
	Session:cfg ():set_use_region_fades (false)
	local track = the_track ()
	local r = the_region (track)
	local ar = r:to_audioregion ()

	-- The take becomes exactly [0, length) of its sources, unfaded and
	-- unscaled, so the bare bounce equals the audio the driver wrote.
	r:set_position (Temporal.timepos_t (0))
	r:set_start (Temporal.timepos_t (0))
	r:set_length (Temporal.timecnt_t (job.length))
	ar:set_fade_in_active (false)
	ar:set_fade_out_active (false)
	ar:set_envelope_active (false)
	ar:set_scale_amplitude (1)
	result.region = region_info (r)
	check (result.region.length == job.length, "region length is not " .. job.length)

	result.input_bounce = bounce (track, nil, "harness_input")

	-- The time domain decides how automation event times are stored.  With
	-- BeatTime (what plain new_plugin gave here) they are rounded to ticks
	-- (12.5 samples at 120 BPM and 48 kHz); AudioTime keeps exact samples.
	local domain = Temporal.TimeDomain[job.automation_time_domain]
	check (domain ~= nil, "unknown time domain " .. tostring (job.automation_time_domain))
	local proc = ARDOUR.LuaAPI.new_plugin_with_time_domain (Session, job.plugin.name,
		plugin_type (job.plugin.type), domain, "")
	check (not proc:isnil (), string.format ("%s plug-in %q not found (check LV2_PATH / VST3_PATH and the scan log)",
		job.plugin.type, job.plugin.name))
	check (track:add_processor_by_index (proc, 0, nil, true) == 0, "could not add the plug-in to the track")
	local inputs = plugin_inputs (proc)
	result.plugin = plugin_info (proc, inputs)

	result.params_set = {}
	for _, want in ipairs (job.params) do
		local p = find_param (inputs, want)
		local okset = ARDOUR.LuaAPI.set_processor_param (proc, p.index, want.value)
		check (okset, "set_processor_param refused parameter " .. p.label)
		result.params_set[#result.params_set + 1] = { index = p.index, id = p.id, label = p.label, value = want.value }
	end

	result.automation = {}
	for _, want in ipairs (job.automation) do
		local p = find_param (inputs, want)
		local al, cl = ARDOUR.LuaAPI.plugin_automation (proc, p.index)
		check (not al:isnil (), "parameter " .. p.label .. " has no automation list")
		cl:clear_list ()
		if want.interpolation then
			local style = Evoral.InterpolationStyle[want.interpolation]
			check (style ~= nil, "unknown interpolation " .. want.interpolation)
			cl:set_interpolation (style)
		end
		-- editor_add inserts exactly the given point (no thinning, no guard
		-- points); ControlList:add would merge or move points.
		for _, pt in ipairs (want.points) do
			check (cl:editor_add (Temporal.timepos_t (pt[1]), pt[2], false),
				string.format ("automation point %d=%s rejected for %s", pt[1], tostring (pt[2]), p.label))
		end
		control_of (proc, p):set_automation_state (ARDOUR.AutoState.Play)
		result.automation[#result.automation + 1] = automation_of (proc, p)
	end

	-- Let the engine run the plug-in for a while before bouncing: an LV2
	-- plug-in reports its latency only after it has run with the new
	-- settings, and a bounce compensates only the latency known when it
	-- starts.
	result.latency_before_settle = proc:signal_latency ()
	settle ()
	result.plugin.signal_latency = proc:signal_latency ()
	result.first_bounce = bounce (track, proc, "harness_first")

	locate_zero ()
	result.values_before_save = read_values (proc, inputs)
	check (Session:save_state ("", false, false, false, false, false) == 0, "save_state failed")
	close_session ()
end

local function do_reload ()
	local s = load_session (job.session_dir, job.session_name)
	check (s ~= nil, "load_session failed for " .. job.session_dir)
	result.sample_rate = Session:nominal_sample_rate ()
	local track = the_track ()
	result.region = region_info (the_region (track))
	local proc = track:nth_plugin (0)
	check (not proc:isnil (), "the reloaded track has no plug-in")
	local inputs = plugin_inputs (proc)
	result.plugin = plugin_info (proc, inputs)

	locate_zero ()
	result.values_after_reload = read_values (proc, inputs)
	result.automation = {}
	for _, want in ipairs (job.automation) do
		result.automation[#result.automation + 1] = automation_of (proc, find_param (inputs, want))
	end

	settle ()
	result.plugin.signal_latency = proc:signal_latency ()
	result.reload_bounce = bounce (track, proc, "harness_reload")
	close_session ()
end

setup_backend ()
local steps = { record = do_record, process = do_process, reload = do_reload }
check (steps[job.mode] ~= nil, "unknown mode " .. tostring (job.mode))
steps[job.mode] ()
result.ok = true
write_result ()
print ("[harness] " .. job.mode .. " done")
