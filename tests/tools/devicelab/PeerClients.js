// Drives the lab with two widely used clients of the real services, written by others: each step
// prints one line, and any failure ends the run with a non-zero status.
// Arguments: bridge host, bridge port (plain API), SmartThings API base, SmartThings token.
'use strict';
const assert = require('assert');
const hue = require('node-hue-api').v3;
const { SmartThingsClient, BearerTokenAuthenticator } = require('@smartthings/core-sdk');

const [host, bridgePort, apiBase, token] = process.argv.slice(2);

async function hueRun() {
  const unauthenticated = await hue.api.createInsecureLocal(host, Number(bridgePort)).connect();
  const user = await unauthenticated.users.createUser('havrelo-peer', 'lab');
  assert.ok(user.username, 'no user name');
  console.log('hue: paired');
  const api = await hue.api.createInsecureLocal(host, Number(bridgePort)).connect(user.username);
  const lights = await api.lights.getAll();
  assert.ok(lights.length >= 2, 'lights: ' + lights.length);
  console.log('hue: ' + lights.length + ' lights');
  const state = new hue.lightStates.LightState().on().bri(77);
  assert.ok(await api.lights.setLightState(2, state), 'state not set');
  const light = await api.lights.getLight(2);
  assert.strictEqual(light.state.on, true);
  assert.strictEqual(light.state.bri, 77);
  console.log('hue: light 2 on at 77');
}

async function smartThingsRun() {
  const client = new SmartThingsClient(new BearerTokenAuthenticator(token), {
    urlProvider: { baseURL: apiBase + '/v1', authURL: apiBase, keyApiURL: apiBase },
  });
  const devices = await client.devices.list();
  assert.ok(devices.length >= 4, 'devices: ' + devices.length);
  console.log('smartthings: ' + devices.length + ' devices');
  const lamp = devices.find(d => d.label === 'Kitchen ceiling');
  assert.ok(lamp, 'no Kitchen ceiling');
  const one = await client.devices.get(lamp.deviceId);
  assert.strictEqual(one.label, 'Kitchen ceiling');
  const status = await client.devices.getStatus(lamp.deviceId);
  assert.strictEqual(status.components.main.switchLevel.level.value, 70);
  await client.devices.executeCommand(lamp.deviceId, { capability: 'switch', command: 'off' });
  const sw = await client.devices.getCapabilityStatus(lamp.deviceId, 'main', 'switch');
  assert.strictEqual(sw.switch.value, 'off');
  console.log('smartthings: device, status, command and capability status');
}

(async () => {
  await hueRun();
  await smartThingsRun();
  console.log('peer clients: done');
})().catch(e => {
  console.error('peer clients failed: ' + (e && e.stack ? e.stack : e));
  process.exit(1);
});
